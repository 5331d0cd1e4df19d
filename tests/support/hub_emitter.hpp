// An emitter that records every event (thread-safe), for download tests.
#pragma once
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/emitter.hpp"

namespace quorel::test {

class RecordingEmitter : public Emitter {
 public:
  void emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(mu_);
    events_.emplace_back(std::string(event), payload);
  }
  std::vector<std::pair<std::string, Json>> events() const {
    std::lock_guard lock(mu_);
    return events_;
  }
  // Events whose payload has done == true.
  std::vector<Json> done_events() const {
    std::vector<Json> out;
    for (const auto& [name, p] : events())
      if (p.value("done", false)) out.push_back(p);
    return out;
  }
  void clear() {
    std::lock_guard lock(mu_);
    events_.clear();
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::pair<std::string, Json>> events_;
};

}  // namespace quorel::test
