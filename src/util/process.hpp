// Child processes: posix_spawn with none of our descriptors inherited, waited with waitpid,
// never signalled once reaped (its pid may already belong to someone else).
#pragma once
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/result.hpp"

namespace quorel {

struct SpawnOptions {
  std::vector<std::string> argv;  // argv[0] is looked up on PATH when it has no '/'
  std::optional<std::filesystem::path> cwd;
  // Added to (or replacing in) the inherited environment.
  std::vector<std::pair<std::string, std::string>> env;
  // Standard output and error go here (truncated first); /dev/null when absent.
  std::optional<std::filesystem::path> output_file;
  // When set, standard input and output are this descriptor (a socket to the parent) and
  // standard error is /dev/null; `output_file` is then unused.
  std::optional<int> stdio_fd;
};

// How a reaped child ended, from its wait status: an exit code of 130 and the signal 2 are told
// apart here, where the numbered status of `wait` folds them together.
struct ExitStatus {
  bool by_signal = false;
  int number = 0;  // the exit code, or the number of the signal that ended it
  bool operator==(const ExitStatus&) const = default;
};

class Child {
 public:
  Child() = default;
  explicit Child(pid_t pid) : pid_(pid) {}
  Child(Child&& other) noexcept { *this = std::move(other); }
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() = default;  // a child left running is the owner's choice

  pid_t pid() const { return pid_; }
  bool reaped() const { return reaped_; }
  // Exit status (or 128 + signal) once reaped, without blocking; nullopt while it runs.
  std::optional<int> try_wait();
  // Blocks until the child ends; returns its exit status (or 128 + signal).
  int wait();
  // How it ended, once reaped; nullopt before (or when the wait itself failed).
  std::optional<ExitStatus> exit_status() const { return ended_; }
  // Sends `sig` unless the child was already reaped.
  void signal(int sig);
  // SIGKILL then wait, unless already reaped.
  void kill_and_wait();

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  std::optional<ExitStatus> ended_;
};

Result<Child> spawn(const SpawnOptions& options);

// The inherited environment as "KEY=value" entries, with `extra` added or replacing.
std::vector<std::string> merged_environment(const std::vector<std::pair<std::string, std::string>>& extra);

// Runs a tool to its end and returns its exit status; output is discarded unless captured.
Result<int> run_and_wait(const std::vector<std::string>& argv, std::string* captured_stdout = nullptr);

// Starts a tool and leaves it running; a background thread reaps it when it ends.
Status spawn_detached(const std::vector<std::string>& argv);

}  // namespace quorel
