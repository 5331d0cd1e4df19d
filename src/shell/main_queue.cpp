#include "shell/main_queue.hpp"

#include <webkit2/webkit2.h>

#include "shell/guard.hpp"

namespace quorel::shell {

void MainQueue::post(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  if (closed_) return;  // the job is dropped with the argument, outside the lock
  jobs_.push_back(std::move(job));
  if (!scheduled_) {
    scheduled_ = true;
    // Always deferred, even from the main thread, so nothing overtakes what was queued.
    g_idle_add_full(G_PRIORITY_DEFAULT, &MainQueue::drain, this, nullptr);
  }
}

int MainQueue::drain(void* self_ptr) {
  auto* self = static_cast<MainQueue*>(self_ptr);
  std::deque<std::function<void()>> jobs;
  {
    std::lock_guard lock(self->mutex_);
    jobs.swap(self->jobs_);
    self->scheduled_ = false;
  }
  for (auto& job : jobs) {
    if (self->closed_) break;  // closed by a job of this batch
    guarded("main queue job", job);
  }
  return G_SOURCE_REMOVE;
}

void MainQueue::close() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(jobs_);
  }
  view_ = nullptr;
}

void MainQueue::emit(std::string_view event, const Json& payload) {
  std::string script = "window.__QUOREL__&&window.__QUOREL__.__deliver(" + dump_compact(Json(std::string(event))) +
                       "," + dump_compact(payload) + ")";
  post([this, script = std::move(script)] { run_script(script); });
}

void MainQueue::run_script(const std::string& script) {
  if (view_) webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace quorel::shell
