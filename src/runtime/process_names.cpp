/*
 * Walks the numeric entries of /proc and compares the name in each stat line. A process that exits
 * during the walk is skipped, and an unreadable /proc gives nullopt, not false.
 */
#include "runtime/process_names.hpp"

#include <dirent.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace quorel::runtime {

std::optional<bool> live_process_named(std::string_view name) {
#if defined(__linux__)
  DIR* proc = ::opendir("/proc");
  if (!proc) return std::nullopt;
  bool found = false;
  while (dirent* e = ::readdir(proc)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    // /proc/<pid>/stat: "pid (comm) state ...". comm may hold spaces or parentheses, so the
    // state follows the last ')'.
    std::string file = std::string("/proc/") + e->d_name + "/stat";
    FILE* f = std::fopen(file.c_str(), "re");
    if (!f) continue;
    char buf[512];
    std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = '\0';
    char* open = std::strchr(buf, '(');
    char* close = std::strrchr(buf, ')');
    // A stat line "7 (a) b) S 1" gives the name "a) b" and the state S.
    if (!open || !close || close < open || close[1] != ' ') continue;
    std::string_view comm(open + 1, static_cast<std::size_t>(close - open - 1));
    char state = close[2];
    // Linux keeps at most 15 bytes of a program's name here, so a longer `name` finds nothing.
    if (comm == name && state != 'Z' && state != 'X') {
      found = true;
      break;
    }
  }
  ::closedir(proc);
  return found;
#else
  (void)name;
  return std::nullopt;
#endif
}

}  // namespace quorel::runtime
