// One running app per data folder. The first start holds a kernel lock on a file of the data
// folder (it dies with the process, kill -9 included, so nothing stale ever blocks a start) and
// listens on a socket beside it; a later start on the same folder finds the lock taken, asks
// the first through the socket to present its window and ends without touching anything else.
// Folders differ, instances differ: runs with another data folder never meet. No session bus.
#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "util/result.hpp"

namespace quorel::platform {

class SingleInstance {
 public:
  // Takes the folder's lock, waiting up to `patience` for a run that still holds it to end. The
  // held instance, which calls `present` on a thread of its own each time a later start asks;
  // nullopt when another process holds the folder (it was asked to present its window, or
  // could not be reached within a second). Errors: the system's text when the lock file cannot
  // be opened. A socket path too long for the system is not listened on: the lock alone then
  // keeps the instance single, and later starts end without a window.
  static Result<std::optional<std::unique_ptr<SingleInstance>>> claim(const std::filesystem::path& data_dir,
                                                                       std::function<void()> present,
                                                                       std::chrono::milliseconds patience = {});
  // Stops listening and lets the lock go.
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

 private:
  SingleInstance(int lock_fd, std::function<void()> present) : lock_fd_(lock_fd), present_(std::move(present)) {}
  void listen(const std::filesystem::path& socket_path);
  void serve();

  int lock_fd_ = -1;
  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  std::function<void()> present_;
  std::thread listener_;
};

}  // namespace quorel::platform
