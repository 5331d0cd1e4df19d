/*
 * Starts children with posix_spawnp and collects how they end. spawn and run_and_wait both go
 * through spawn_pid, which lays out descriptors, signals, arguments and environment; the pid then
 * lives in a Child, whose reaped_ flag turns true once waitpid has given a final answer. From then
 * on the stored result is returned and no signal is sent. Destroying a Child neither waits nor
 * kills, so that is left to its owner.
 */
#include "util/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "util/system_error.hpp"

extern char** environ;

namespace quorel {
namespace {

std::optional<ExitStatus> read_wait_status(int status) {
  if (WIFEXITED(status)) return ExitStatus{.by_signal = false, .number = WEXITSTATUS(status)};
  if (WIFSIGNALED(status)) return ExitStatus{.by_signal = true, .number = WTERMSIG(status)};
  return std::nullopt;
}

int numbered(const std::optional<ExitStatus>& ended) {
  // -1 means that no status could be read; death by signal 9 gives 128 + 9 = 137.
  if (!ended) return -1;
  return ended->by_signal ? 128 + ended->number : ended->number;
}

Result<pid_t> spawn_pid(const SpawnOptions& o, int stdout_fd) {
  if (o.argv.empty()) return fail("commande vide");
  // The child carries out these actions in the order they are added: descriptors are duplicated
  // onto 0 to 2 before everything from 3 up is closed.
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (o.stdio_fd) {
    posix_spawn_file_actions_adddup2(&fa, *o.stdio_fd, 0);
    posix_spawn_file_actions_adddup2(&fa, *o.stdio_fd, 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (stdout_fd >= 0) {
      posix_spawn_file_actions_adddup2(&fa, stdout_fd, 1);
      posix_spawn_file_actions_adddup2(&fa, stdout_fd, 2);
    } else if (o.output_file) {
      posix_spawn_file_actions_addopen(&fa, 1, o.output_file->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      posix_spawn_file_actions_adddup2(&fa, 1, 2);
    } else {
      posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_adddup2(&fa, 1, 2);
    }
  }
  // Every other descriptor of ours stays in this process.
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  // Runs after the opens above, so a relative output_file is resolved against our directory, not
  // against cwd.
  if (o.cwd) posix_spawn_file_actions_addchdir_np(&fa, o.cwd->c_str());

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A blocked or ignored signal would stay so across the exec; the child starts with nothing
  // blocked and the three signals below at their default action.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  for (auto& a : o.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // envp points into these strings, so they must live until the spawn returns.
  auto env_strings = merged_environment(o.env);
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &fa, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return fail(os_error_text(rc));
  return pid;
}

}  // namespace

std::vector<std::string> merged_environment(const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    auto eq = entry.find('=');
    // Without '=', eq is npos and the whole entry counts as the key.
    std::string_view key = entry.substr(0, eq);
    bool replaced = false;
    for (auto& [k, v] : extra) replaced = replaced || k == key;
    if (!replaced) out.emplace_back(entry);
  }
  for (auto& [k, v] : extra) out.push_back(k + "=" + v);
  return out;
}

Child& Child::operator=(Child&& other) noexcept {
  // The source is left with pid -1, on which waiting returns -1 and signalling does nothing. A
  // child already held here is forgotten, not reaped.
  pid_ = std::exchange(other.pid_, -1);
  reaped_ = std::exchange(other.reaped_, false);
  ended_ = other.ended_;
  return *this;
}

std::optional<int> Child::try_wait() {
  if (pid_ <= 0) return -1;
  if (reaped_) return numbered(ended_);
  int status = 0;
  pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == 0) return std::nullopt;
  // Reached also when waitpid fails: no later call tries again, and the result stays -1.
  reaped_ = true;
  if (r == pid_) ended_ = read_wait_status(status);
  return numbered(ended_);
}

int Child::wait() {
  if (pid_ <= 0) return -1;
  if (reaped_) return numbered(ended_);
  int status = 0;
  pid_t r;
  do r = waitpid(pid_, &status, 0);
  while (r < 0 && errno == EINTR);
  reaped_ = true;
  if (r == pid_) ended_ = read_wait_status(status);
  return numbered(ended_);
}

void Child::signal(int sig) {
  if (pid_ > 0 && !reaped_) ::kill(pid_, sig);
}

void Child::kill_and_wait() {
  if (pid_ <= 0 || reaped_) return;
  ::kill(pid_, SIGKILL);
  wait();
}

Result<Child> spawn(const SpawnOptions& options) {
  auto pid = spawn_pid(options, -1);
  if (!pid) return fail(pid.error());
  return Child(*pid);
}

Result<int> run_and_wait(const std::vector<std::string>& argv, std::string* captured_stdout) {
  SpawnOptions o{.argv = argv};
  int fds[2] = {-1, -1};
  if (captured_stdout && pipe2(fds, O_CLOEXEC) != 0) return fail(os_error_text(errno));
  auto pid = spawn_pid(o, captured_stdout ? fds[1] : -1);
  if (captured_stdout) {
    // Our copy of the write end must go first, or read would never report the end of the output.
    close(fds[1]);
    if (pid) {
      char buf[4096];
      ssize_t n;
      // Drained before waiting: a child blocked on a full pipe would never exit.
      while ((n = read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) captured_stdout->append(buf, n);
    }
    close(fds[0]);
  }
  if (!pid) return fail(pid.error());
  return Child(*pid).wait();
}

Status spawn_detached(const std::vector<std::string>& argv) {
  auto child = spawn(SpawnOptions{.argv = argv});
  if (!child) return fail(child.error());
  // The thread owns the Child, and its wait keeps the ended process from staying a zombie.
  std::thread([c = std::move(*child)]() mutable { c.wait(); }).detach();
  return {};
}

}  // namespace quorel
