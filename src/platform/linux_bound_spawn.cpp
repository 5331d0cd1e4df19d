// Children that die with the app (servers, attachment helpers): fork, set the parent-death
// signal, exec. The forks run
// on one thread kept for the life of the process, since the kernel sends that signal when the
// thread that forked the child ends, and the tasks that start servers are short-lived threads.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "platform/processes.hpp"
#include "util/system_error.hpp"

namespace quorel::platform {
namespace {

// Everything the child needs, built before the fork: after it, the child of a threaded process
// may make only async-signal-safe calls.
struct ChildPlan {
  std::vector<std::string> argv_text;
  std::vector<std::string> env_text;
  std::vector<char*> argv;
  std::vector<char*> envp;
  std::string cwd;
  std::string output;  // empty: /dev/null
  int stdio_fd = -1;   // when set: standard input and output, with standard error on /dev/null
};

ChildPlan plan_for(const SpawnOptions& o) {
  ChildPlan plan;
  plan.argv_text = o.argv;
  plan.env_text = merged_environment(o.env);
  for (auto& a : plan.argv_text) plan.argv.push_back(a.data());
  plan.argv.push_back(nullptr);
  for (auto& e : plan.env_text) plan.envp.push_back(e.data());
  plan.envp.push_back(nullptr);
  if (o.cwd) plan.cwd = o.cwd->string();
  if (o.output_file) plan.output = o.output_file->string();
  if (o.stdio_fd) plan.stdio_fd = *o.stdio_fd;
  return plan;
}

[[noreturn]] void report_and_exit(int report_fd, int error) {
  (void)!::write(report_fd, &error, sizeof error);
  ::_exit(127);
}

// Every descriptor from 3 up is closed by the exec (the report pipe included, which is how the
// parent learns that the exec succeeded).
void close_on_exec_from_3() {
  if (::syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */) == 0) return;
  rlimit limit{};
  const rlim_t top = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY ? limit.rlim_cur : 4096;
  for (int fd = 3; fd < static_cast<int>(top); ++fd) {
    int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

[[noreturn]] void exec_child(const ChildPlan& plan, pid_t parent, int report_fd) {
  // The parent may have died between the fork and the prctl: then nobody would send the signal.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) report_and_exit(report_fd, errno);
  if (::getppid() != parent) ::_exit(127);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction defaults{};
  defaults.sa_handler = SIG_DFL;
  for (int sig : {SIGPIPE, SIGINT, SIGTERM}) ::sigaction(sig, &defaults, nullptr);

  int in, out, err;
  if (plan.stdio_fd >= 0) {
    in = out = plan.stdio_fd;
    err = ::open("/dev/null", O_WRONLY);
  } else {
    in = ::open("/dev/null", O_RDONLY);
    out = err = plan.output.empty() ? ::open("/dev/null", O_WRONLY) : ::open(plan.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  if (in < 0 || out < 0 || err < 0) report_and_exit(report_fd, errno);
  if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) report_and_exit(report_fd, errno);
  close_on_exec_from_3();
  if (!plan.cwd.empty() && ::chdir(plan.cwd.c_str()) != 0) report_and_exit(report_fd, errno);
  ::execve(plan.argv[0], plan.argv.data(), plan.envp.data());
  report_and_exit(report_fd, errno);
}

// Runs on the spawning thread.
Result<pid_t> fork_bound_child(const ChildPlan& plan) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return fail(os_error_text(errno));
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) exec_child(plan, parent, report[1]);
  const int fork_error = errno;
  ::close(report[1]);
  if (pid < 0) {
    ::close(report[0]);
    return fail(os_error_text(fork_error));
  }
  int child_error = 0;
  ssize_t n;
  do n = ::read(report[0], &child_error, sizeof child_error);
  while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n <= 0) return pid;  // the exec closed the pipe: the program runs
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return fail(os_error_text(child_error));
}

// The one thread that forks the bound children. Never destroyed: it must outlive every child.
class SpawnThread {
 public:
  static SpawnThread& instance() {
    static auto* thread = new SpawnThread;
    return *thread;
  }

  Result<pid_t> run(const ChildPlan& plan) {
    std::packaged_task<Result<pid_t>()> job([&plan] { return fork_bound_child(plan); });
    auto done = job.get_future();
    {
      std::lock_guard lock(mu_);
      jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
    return done.get();
  }

 private:
  SpawnThread() { std::thread([this] { serve(); }).detach(); }

  [[noreturn]] void serve() {
    for (;;) {
      std::packaged_task<Result<pid_t>()> job;
      {
        std::unique_lock lock(mu_);
        wake_.wait(lock, [this] { return !jobs_.empty(); });
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

  std::mutex mu_;
  std::condition_variable wake_;
  std::deque<std::packaged_task<Result<pid_t>()>> jobs_;
};

}  // namespace

Result<Child> spawn_bound_to_app(const SpawnOptions& options) {
  if (options.argv.empty()) return fail("commande vide");
  // No PATH search here: what posix_spawnp would answer for a name it cannot find.
  if (options.argv[0].find('/') == std::string::npos) return fail(os_error_text(ENOENT));
  const ChildPlan plan = plan_for(options);
  auto pid = SpawnThread::instance().run(plan);
  if (!pid) return fail(pid.error());
  return Child(*pid);
}

}  // namespace quorel::platform
