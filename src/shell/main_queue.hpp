// The one FIFO from any thread to the main loop: command replies and events are queued in the
// order they are sent and run there in that order.
#pragma once
#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "app/emitter.hpp"

typedef struct _WebKitWebView WebKitWebView;

namespace quorel::shell {

class MainQueue : public Emitter {
 public:
  // Any thread.
  void post(std::function<void()> job);
  // Events go to the page as window.__QUOREL__.__deliver(name, payload).
  void emit(std::string_view event, const Json& payload) override;
  // Main thread: runs `script` in the page now, unless the view is gone.
  void run_script(const std::string& script);
  // Main thread, once the page's view exists.
  void set_view(WebKitWebView* view) { view_ = view; }
  // Main thread, when the page's view is destroyed: what is queued and whatever comes later
  // (late replies and events of tasks still ending) is dropped, never sent to a page that is gone.
  void close();

 private:
  static int drain(void* self);
  std::mutex mutex_;
  std::deque<std::function<void()>> jobs_;
  bool scheduled_ = false;
  std::atomic<bool> closed_{false};
  WebKitWebView* view_ = nullptr;  // touched on the main thread only
};

}  // namespace quorel::shell
