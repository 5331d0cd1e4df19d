/*
 * Starts real processes for the tests and observes how they end: a private X server, the app
 * binary, a sleeping process named like the chat server, and a witness that reports signals over a
 * pipe. The display, app and witness classes clean up their process on destruction, while the
 * sleeping server's handle goes to the caller. Waits on a `Child` poll with a limit, but the
 * witness is read with blocking calls.
 */
#include "support/core_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

namespace quorel::coretest {

using namespace std::chrono_literals;

// The status is checked before the deadline, so even a zero limit polls once. On a timeout the
// child is left running and the caller decides what to do with it.
std::optional<int> wait_for_exit(Child& child, std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (true) {
    if (auto status = child.try_wait()) return status;
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(20ms);
  }
}

PrivateDisplay::PrivateDisplay() {
  for (int n = 70; n < 170; ++n) {
    // Either a lock file or a socket marks a number as taken, so the next one is tried, up to 169.
    if (std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock") ||
        std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)))
      continue;
    name_ = ":" + std::to_string(n);
    auto server = spawn(SpawnOptions{.argv = {"Xvfb", name_, "-nolisten", "tcp", "-screen", "0", "1280x800x24"}});
    if (!server) throw std::runtime_error("Xvfb: " + server.error());
    server_ = std::move(*server);
    auto socket = "/tmp/.X11-unix/X" + std::to_string(n);
    for (int i = 0; i < 500; ++i) {
      if (std::filesystem::exists(socket)) return;
      if (server_.try_wait()) break;  // lost the race for this number
      std::this_thread::sleep_for(20ms);
    }
    // Reached when the server exited early or made no socket within 500 waits of 20 ms, about 10
    // s. It is ended before the next number reuses `server_`.
    server_.kill_and_wait();
  }
  throw std::runtime_error("no free X display");
}

PrivateDisplay::~PrivateDisplay() {
  // SIGTERM lets Xvfb remove its lock and socket; after a SIGKILL they would stay and make the
  // constructor skip this number.
  server_.signal(SIGTERM);
  if (!wait_for_exit(server_, 5s)) server_.kill_and_wait();
}

AppProcess::AppProcess(const std::string& display, const std::filesystem::path& data_home,
                       const std::filesystem::path& path_prefix, const std::filesystem::path& log_file) {
  // The prefix comes first, so programs placed there by a test win over installed ones.
  std::string path = path_prefix.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  auto app = spawn(SpawnOptions{.argv = {QUOREL_BINARY},
                                .env = {{"DISPLAY", display},
                                        {"XDG_DATA_HOME", data_home.string()},
                                        {"PATH", path},
                                        {"QUOREL_UPDATE_SITE_URL", "http://127.0.0.1:1"},
                                        // Nothing the page asks for at start may leave the machine.
                                        {"QUOREL_MODEL_HUB_URL", "http://127.0.0.1:1"},
                                        {"QUOREL_RUNTIME_RELEASE_URL", "http://127.0.0.1:1"},
                                        {"QUOREL_WEB_SEARCH_URL", "http://127.0.0.1:1"},
                                        {"QUOREL_WEB_SEARCH_SITE_URL", "http://127.0.0.1:1"}},
                                .output_file = log_file});
  if (!app) throw std::runtime_error("quorel: " + app.error());
  child_ = std::move(*app);
}

AppProcess::~AppProcess() {
  if (!child_.reaped()) child_.kill_and_wait();
}

Child start_sleeping_llama_server(const std::filesystem::path& dir, std::optional<platform::ProcessMark> mark) {
  auto copy = dir / "llama-server";
  // Copying `sleep` under this name gives a process that looks like the server by its executable
  // but does nothing, and ends by itself after 300 s.
  std::filesystem::copy_file("/bin/sleep", copy, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
  SpawnOptions options{.argv = {copy.string(), "300"}};
  if (mark) options.env = {{mark->name, mark->value}};
  auto child = spawn(options);
  if (!child) throw std::runtime_error("llama-server stand-in: " + child.error());
  return std::move(*child);
}

SignalWitness::SignalWitness(std::optional<platform::ProcessMark> mark) {
  // Built before the fork: the child may make only async-signal-safe calls (the parent has threads).
  const std::string program = (std::filesystem::path(QUOREL_FAKES_DIR) / "signal-witness").string();
  std::vector<std::string> env_text;
  // An inherited variable with the mark's name is dropped so that the mark's value is the only
  // one. Comparing with the "=" included keeps longer names that merely start the same.
  for (char** e = environ; *e; ++e)
    if (!mark || !std::string_view(*e).starts_with(mark->name + "=")) env_text.emplace_back(*e);
  if (mark) env_text.push_back(mark->name + "=" + mark->value);
  std::vector<char*> envp;
  // These pointers refer into the strings of `env_text`, which must not grow or change from here
  // on.
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  // `dup2` clears close-on-exec on the new descriptor, but does nothing when source and target are
  // both 3, so that case clears the flag by hand.
  if (pid_ == 0) {
    // The witness reports on descriptor 3, the one descriptor it inherits.
    if (fds[1] == 3)
      fcntl(3, F_SETFD, 0);
    else
      dup2(fds[1], 3);
    execve(program.c_str(), argv, envp.data());
    _exit(127);
  }
  // While the parent held a write end, reads in `terminated` would never see end of file.
  close(fds[1]);
  read_fd_ = fds[0];
  char r = 0;
  // Blocks until the witness reports itself running. A failed `execve` closes the pipe instead, so
  // the read returns 0 and this throws.
  if (read(read_fd_, &r, 1) != 1 || r != 'R') throw std::runtime_error("witness did not start");
}

SignalWitness::~SignalWitness() {
  if (read_fd_ >= 0) close(read_fd_);
  // Ours to reap when nobody else did; never signalled once gone.
  if (process_exists(pid_)) {
    int status;
    // Zero means a child still running, which is killed and reaped; one that had already ended is
    // reaped by this call.
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      ::kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
  }
}

// Reads to end of file, so it blocks until the witness has closed its end. A SIGKILL leaves no "T"
// and gives false. The bytes are consumed, so a second call returns false.
bool SignalWitness::terminated() {
  std::string seen;
  char buf[16];
  for (ssize_t n; (n = read(read_fd_, buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    seen.append(buf, static_cast<std::size_t>(n));
  }
  return seen.find('T') != std::string::npos;
}

bool SignalWitness::gone() const { return !process_exists(pid_); }

// Signal 0 only checks for existence, and a refusal for lack of permission still counts as
// existing. So does an ended process nobody has reaped, which is why `gone` implies reaping. Zero
// and negative values would address process groups.
bool process_exists(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno != ESRCH); }

// A file that does not exist yet gives an empty string, so callers can poll a log before it is
// created.
std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

}  // namespace quorel::coretest
