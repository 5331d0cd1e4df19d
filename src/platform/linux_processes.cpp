#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

#include "platform/processes.hpp"

namespace quorel::platform {
namespace {

// Reads a /proc file whole; empty when it cannot be opened (gone, or another user's).
std::string read_proc_file(const std::string& path) {
  std::string out;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

// "/proc/<pid>/stat" is "pid (comm) state ...": comm may hold spaces or parentheses, so the
// state follows the last ')'.
bool is_live_and_named(const std::string& pid, std::string_view program) {
  std::string stat = read_proc_file("/proc/" + pid + "/stat");
  auto open = stat.find('(');
  auto close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open || close + 2 >= stat.size()) return false;
  std::string_view comm(stat.data() + open + 1, close - open - 1);
  char state = stat[close + 2];
  return comm == program && state != 'Z' && state != 'X';
}

bool environment_holds(const std::string& pid, const ProcessMark& mark) {
  const std::string entry = mark.name + "=" + mark.value;
  std::string env = read_proc_file("/proc/" + pid + "/environ");
  std::size_t start = 0;
  while (start < env.size()) {
    auto end = env.find('\0', start);
    if (end == std::string::npos) end = env.size();
    if (std::string_view(env).substr(start, end - start) == entry) return true;
    start = end + 1;
  }
  return false;
}

// Calls `found` with the pid and a pidfd (-1 where the kernel has none) of each live marked
// process named `program`.
void each_marked(std::string_view program, const ProcessMark& mark, const std::function<void(pid_t, int)>& found) {
  if (mark.name.empty() || mark.value.empty()) return;
  DIR* proc = ::opendir("/proc");
  if (!proc) return;
  while (dirent* e = ::readdir(proc)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    const std::string pid = e->d_name;
    if (!is_live_and_named(pid, program)) continue;
    // The checks are made again once the pidfd holds the process: if the pid was reused before,
    // they read the new process; if after, the signal goes to the old one, which is gone.
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, std::stoi(pid), 0));
    if (pidfd < 0 && errno != ENOSYS) continue;
    if (is_live_and_named(pid, program) && environment_holds(pid, mark)) found(std::stoi(pid), pidfd);
    if (pidfd >= 0) ::close(pidfd);
  }
  ::closedir(proc);
}

}  // namespace

void signal_marked_processes(std::string_view program, const ProcessMark& mark, int sig) {
  each_marked(program, mark, [sig](pid_t pid, int pidfd) {
    if (pidfd >= 0)
      (void)::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0);
    else
      (void)::kill(pid, sig);
  });
}

std::optional<bool> marked_process_alive(std::string_view program, const ProcessMark& mark) {
  bool alive = false;
  each_marked(program, mark, [&alive](pid_t, int) { alive = true; });
  return alive;
}

}  // namespace quorel::platform
