#include "platform/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <format>

#include "util/fd.hpp"
#include "util/log.hpp"
#include "util/system_error.hpp"

namespace quorel::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* lock_file_name = ".instance.lock";
constexpr const char* socket_file_name = ".instance.sock";
constexpr std::string_view present_request = "present\n";
// The first start listens right after it took the lock; a start that finds the lock taken in
// between tries again for this long.
constexpr auto reach_time = 1s;

void set_cloexec(int fd) { fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC); }

std::optional<sockaddr_un> socket_address(const fs::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.size() >= sizeof(addr.sun_path)) return std::nullopt;
  std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
  return addr;
}

int unix_socket() {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd >= 0) set_cloexec(fd);
  return fd;
}

// Asks the holder of the folder to present its window; false when it cannot be reached.
bool ask_to_present(const fs::path& socket_path) {
  auto addr = socket_address(socket_path);
  if (!addr) return false;
  const auto deadline = std::chrono::steady_clock::now() + reach_time;
  for (;;) {
    int fd = unix_socket();
    if (fd < 0) return false;
    bool sent = connect(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof(*addr)) == 0 &&
                write_all(fd, present_request).has_value();
    close(fd);
    if (sent) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
}

// Takes the lock without blocking, trying again until the deadline; 0, or the errno of the
// last try.
int lock_before(int fd, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    const int error = errno;
    if (error == EINTR) continue;
    if (error != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) return error;
    std::this_thread::sleep_for(50ms);
  }
}

}  // namespace

Result<std::optional<std::unique_ptr<SingleInstance>>> SingleInstance::claim(const fs::path& data_dir,
                                                                              std::function<void()> present,
                                                                              std::chrono::milliseconds patience) {
  const fs::path lock_path = data_dir / lock_file_name, socket_path = data_dir / socket_file_name;
  int fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return fail(std::format("{}: {}", lock_path.string(), os_error_text(errno)));
  if (int error = lock_before(fd, std::chrono::steady_clock::now() + patience); error != 0) {
    close(fd);
    if (error != EWOULDBLOCK) return fail(std::format("{}: {}", lock_path.string(), os_error_text(error)));
    if (!ask_to_present(socket_path)) log::warn("instance: the running app could not be reached");
    return std::optional<std::unique_ptr<SingleInstance>>();
  }
  std::unique_ptr<SingleInstance> instance(new SingleInstance(fd, std::move(present)));
  instance->listen(socket_path);
  return std::optional(std::move(instance));
}

// Under the lock no other process listens on the path: a socket file left there by a run that
// was killed is replaced.
void SingleInstance::listen(const fs::path& socket_path) {
  auto addr = socket_address(socket_path);
  if (!addr) {
    log::warn(std::format("instance: socket path too long ({})", socket_path.string()));
    return;
  }
  unlink(socket_path.c_str());
  listen_fd_ = unix_socket();
  if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<const sockaddr*>(&*addr), sizeof(*addr)) != 0 ||
      ::listen(listen_fd_, 8) != 0 || pipe(stop_pipe_) != 0) {
    log::warn(std::format("instance: not listening on {}: {}", socket_path.string(), os_error_text(errno)));
    if (listen_fd_ >= 0) close(listen_fd_);
    listen_fd_ = -1;
    return;
  }
  set_cloexec(stop_pipe_[0]);
  set_cloexec(stop_pipe_[1]);
  listener_ = std::thread([this] { serve(); });
}

void SingleInstance::serve() {
  for (;;) {
    pollfd fds[] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    int conn = accept(listen_fd_, nullptr, nullptr);
    if (conn < 0) continue;
    set_cloexec(conn);
    // A peer that never writes does not hold the listener (nor the exit that joins it).
    timeval wait{.tv_sec = 1, .tv_usec = 0};
    setsockopt(conn, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    char buffer[16];
    auto got = read_some(conn, buffer, sizeof(buffer));
    close(conn);
    if (got && std::string_view(buffer, *got) == present_request) present_();
  }
}

SingleInstance::~SingleInstance() {
  if (listener_.joinable()) {
    (void)write_all(stop_pipe_[1], "x");
    listener_.join();
  }
  for (int fd : {listen_fd_, stop_pipe_[0], stop_pipe_[1]})
    if (fd >= 0) close(fd);
  close(lock_fd_);  // the lock goes with the last descriptor of the file
}

}  // namespace quorel::platform
