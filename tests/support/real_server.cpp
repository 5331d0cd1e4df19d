/*
 * Finds the real server and its models through environment variables, and puts a shell script
 * named llama-server ahead of it on PATH. The script appends each start's arguments to a record
 * that starts() splits again, both sides relying on kStartLine. Separately, /proc tells whether a
 * server still runs in a given directory.
 */
#include "support/real_server.hpp"

#include <cstdlib>
#include <format>
#include <fstream>

namespace quorel::realtest {
namespace {

namespace fs = std::filesystem;

constexpr const char* kStartLine = "--- start ---";

std::optional<fs::path> file_from(const char* variable, std::string* why) {
  const char* value = std::getenv(variable);
  if (!value || !*value) {
    if (why) *why = std::format("{} is unset: run eval \"$(bash scripts/real-server.sh)\" first", variable);
    return std::nullopt;
  }
  std::error_code ec;
  if (!fs::is_regular_file(value, ec)) {
    if (why) *why = std::format("{} names {}, which is not there", variable, value);
    return std::nullopt;
  }
  return fs::path(value);
}

}  // namespace

// Stops at the first variable that fails, so `why` describes that one alone.
std::optional<RealServerFiles> real_server_files(std::string* why) {
  auto server = file_from("QUOREL_TEST_LLAMA_SERVER", why);
  if (!server) return std::nullopt;
  auto chat = file_from("QUOREL_TEST_CHAT_MODEL", why);
  if (!chat) return std::nullopt;
  auto embed = file_from("QUOREL_TEST_EMBED_MODEL", why);
  if (!embed) return std::nullopt;
  auto gemma4 = file_from("QUOREL_TEST_GEMMA4_MODEL", why);
  if (!gemma4) return std::nullopt;
  auto qwen35 = file_from("QUOREL_TEST_QWEN35_MODEL", why);
  if (!qwen35) return std::nullopt;
  return RealServerFiles{*server, *chat, *embed, *gemma4, *qwen35};
}

RealServerOnPath::RealServerOnPath(const RealServerFiles& files, const fs::path& dir)
    : record_(dir / "llama-server-starts.txt"),
      path_("PATH", (dir / "wrapper").string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")) {
  fs::create_directories(dir / "wrapper");
  const auto wrapper = dir / "wrapper" / "llama-server";
  std::ofstream out(wrapper, std::ios::trunc);
  // printf repeats its format, giving one argument per line: a start with -m x adds the marker,
  // "-m" and "x", read back as {"-m", "x"}. exec then replaces the shell, so the server keeps the
  // process id its starter knows.
  out << "#!/bin/sh\n"
      << "{ echo '" << kStartLine << "'; printf '%s\\n' \"$@\"; } >> '" << record_.string() << "'\n"
      << "exec '" << files.server.string() << "' \"$@\"\n";
  // Closing flushes the script, so it is complete before it is made executable.
  out.close();
  fs::permissions(wrapper, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

std::vector<std::vector<std::string>> RealServerOnPath::starts() const {
  std::vector<std::vector<std::string>> out;
  std::ifstream in(record_);
  std::string line;
  while (std::getline(in, line)) {
    if (line == kStartLine) out.emplace_back();
    else if (!out.empty()) out.back().push_back(line);
  }
  return out;
}

bool llama_server_running_in(const fs::path& working_dir) {
  std::error_code ec;
  // The kernel reports a working directory with symlinks resolved, so the wanted path is resolved
  // too before they are compared.
  const fs::path wanted = fs::weakly_canonical(working_dir, ec);
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const auto name = entry.path().filename().string();
    // Only the all-digit names in /proc are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream comm(entry.path() / "comm");
    std::string line;
    // A process may exit during the scan; its comm then cannot be read and it is passed over.
    if (!std::getline(comm, line) || line != "llama-server") continue;
    std::error_code link_ec;
    if (fs::read_symlink(entry.path() / "cwd", link_ec) == wanted) return true;
  }
  return false;
}

}  // namespace quorel::realtest
