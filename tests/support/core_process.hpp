// Fixtures for the start-up tests through the real binary: a private X display, the app run
// with its own data folder, and stand-in llama-server processes the test owns.
#pragma once
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/sweep.hpp"
#include "support/core_store.hpp"
#include "util/process.hpp"

namespace quorel::coretest {

// An Xvfb server on the first free display number from 70; stopped at the end.
class PrivateDisplay {
 public:
  PrivateDisplay();
  ~PrivateDisplay();
  const std::string& name() const { return name_; }  // ":N"

 private:
  std::string name_;
  Child server_;
};

// Waits up to `limit` for the child to end; its status, or nullopt when it still runs.
std::optional<int> wait_for_exit(Child& child, std::chrono::milliseconds limit);

// The real quorel binary with DISPLAY, XDG_DATA_HOME and PATH given; standard output and error
// go to a file. A process still running at the end is killed.
class AppProcess {
 public:
  AppProcess(const std::string& display, const std::filesystem::path& data_home,
             const std::filesystem::path& path_prefix, const std::filesystem::path& log_file);
  ~AppProcess();
  Child& child() { return child_; }
  void terminate() { child_.signal(SIGTERM); }
  void kill() { child_.signal(SIGKILL); }

 private:
  Child child_;
};

// A copy of /bin/sleep named llama-server in `dir` (prepend `dir` to PATH to use it), started
// with a long sleep. With the app's mark in its environment it stands for a server a crashed
// run left behind; without, for one the user started by hand.
Child start_sleeping_llama_server(const std::filesystem::path& dir,
                                  std::optional<platform::ProcessMark> mark = std::nullopt);

// A child named llama-server that reports a SIGTERM on a pipe before it exits. It waits for
// signals only; the test reads `terminated()` once it has ended. By default it carries the mark
// of the current data folder, as a server of this app does.
class SignalWitness {
 public:
  explicit SignalWitness(std::optional<platform::ProcessMark> mark = runtime::server_mark());
  ~SignalWitness();
  pid_t pid() const { return pid_; }
  // Reads the pipe to its end (blocks until the process is gone): whether SIGTERM came.
  bool terminated();
  // Whether the process has been reaped (by whoever owns it), i.e. no longer exists.
  bool gone() const;

 private:
  pid_t pid_ = -1;
  int read_fd_ = -1;
};

// Whether a zombie or live process with this pid exists.
bool process_exists(pid_t pid);

std::string read_text(const std::filesystem::path& file);

}  // namespace quorel::coretest
