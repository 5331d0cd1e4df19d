#include "attachments/helper_child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

#include "platform/processes.hpp"
#include "util/process.hpp"

namespace quorel::attachments {
namespace {

std::mutex program_mutex;
std::filesystem::path program_path;

// Once stopping, no job starts and every running one ends: its exchange also waits on this pipe,
// whose read end turns readable (for good) when the stop writes to it.
std::atomic<bool> stopping{false};

class StopPipe {
 public:
  static StopPipe& instance() {
    static auto* pipe = new StopPipe;  // never destroyed: jobs may still poll it at exit
    return *pipe;
  }
  int read_end() const { return fds_[0]; }
  void signal() const {
    if (fds_[1] >= 0) (void)!::write(fds_[1], "x", 1);
  }

 private:
  StopPipe() {
#if defined(__linux__)
    if (::pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
#else
    if (::pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
    for (int fd : fds_)
      if (fd >= 0) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
#endif
  }
  int fds_[2];
};

class Socket {
 public:
  explicit Socket(int fd = -1) : fd_(fd) {}
  ~Socket() { reset(); }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

#if defined(MSG_NOSIGNAL)
constexpr int send_flags = MSG_NOSIGNAL;  // a child gone early must not end us with SIGPIPE
#else
constexpr int send_flags = 0;  // macOS: SO_NOSIGPIPE is set on the socket instead
#endif

// Sends the input and collects the answer until the child closes its end, the answer is long
// enough, or the deadline passes. False on time-out, a socket failure or the stop.
bool exchange(int fd, std::string_view input, std::string& answer, std::size_t max_answer_bytes,
              std::chrono::steady_clock::time_point deadline) {
  bool sending = true;
  if (input.empty()) {
    ::shutdown(fd, SHUT_WR);
    sending = false;
  }
  char buffer[64 * 1024];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || stopping.load(std::memory_order_acquire)) return false;
    pollfd polled[2] = {{fd, static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0},
                        {StopPipe::instance().read_end(), POLLIN, 0}};
    int ready = ::poll(polled, 2, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) continue;
    const pollfd& p = polled[0];
    if (sending && (p.revents & POLLOUT)) {
      ssize_t n = ::send(fd, input.data(), input.size(), send_flags);
      if (n < 0 && errno != EINTR && errno != EAGAIN) return false;
      if (n > 0) input.remove_prefix(static_cast<std::size_t>(n));
      if (input.empty()) {
        ::shutdown(fd, SHUT_WR);
        sending = false;
      }
    }
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n < 0 && errno != EINTR && errno != EAGAIN) return false;
      if (n == 0) return !sending;  // closed before reading everything: not an answer
      if (n > 0) answer.append(buffer, static_cast<std::size_t>(n));
      if (answer.size() >= max_answer_bytes) return true;
    }
  }
}

// The child's exit status once it ends, or -1 after killing it at the deadline or the stop.
int exit_status_by(Child& child, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    if (auto status = child.try_wait()) return *status;
    if (std::chrono::steady_clock::now() >= deadline || stopping.load(std::memory_order_acquire)) {
      child.kill_and_wait();
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace

void set_helper_program(std::filesystem::path program) {
  std::lock_guard lock(program_mutex);
  program_path = std::move(program);
}

std::filesystem::path helper_program() {
  std::lock_guard lock(program_mutex);
  return program_path;
}

void stop_helpers() {
  stopping.store(true, std::memory_order_release);
  StopPipe::instance().signal();
}

std::optional<std::string> ask_helper(const HelperJob& job, std::string_view input) {
  if (job.program.empty() || stopping.load(std::memory_order_acquire)) return std::nullopt;
  int fds[2];
#if defined(SOCK_CLOEXEC)
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return std::nullopt;
#else
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return std::nullopt;
  for (int fd : fds) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
#endif
  Socket ours(fds[0]), theirs(fds[1]);
#if defined(SO_NOSIGPIPE)
  int on = 1;
  ::setsockopt(ours.get(), SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
  ::fcntl(ours.get(), F_SETFL, ::fcntl(ours.get(), F_GETFL) | O_NONBLOCK);

  std::vector<std::string> argv{job.program.string()};
  argv.insert(argv.end(), job.arguments.begin(), job.arguments.end());
  // Bound to the app: a helper at work on a hostile file must not outlive an app that was killed.
  auto child = platform::spawn_bound_to_app(SpawnOptions{.argv = std::move(argv), .stdio_fd = theirs.get()});
  theirs.reset();  // the child holds its copy; our end now sees its exit as end of stream
  if (!child) return std::nullopt;

  const auto deadline = std::chrono::steady_clock::now() + job.timeout;
  std::string answer;
  if (!exchange(ours.get(), input, answer, job.max_answer_bytes, deadline)) {
    child->kill_and_wait();
    return std::nullopt;
  }
  if (answer.size() >= job.max_answer_bytes) {
    child->kill_and_wait();  // enough; the rest is never used
  } else if (exit_status_by(*child, deadline) != 0) {
    return std::nullopt;
  }
  return answer;
}

}  // namespace quorel::attachments
