// The boundary of every GTK and WebKit callback: GLib's C frames cannot carry an exception, so
// one escaping would end the process. `guarded` runs the body, logs anything it throws and
// answers `fallback` instead.
#pragma once
#include <exception>
#include <format>
#include <string_view>

#include "util/log.hpp"

namespace quorel::shell {

inline void report_escape(std::string_view where, std::string_view what) noexcept {
  try {
    log::warn(std::format("{}: {}", where, what));
  } catch (...) {
  }
}

template <class R, class F>
R guarded(std::string_view where, R fallback, F&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& e) {
    report_escape(where, e.what());
  } catch (...) {
    report_escape(where, "unknown exception");
  }
  return fallback;
}

template <class F>
void guarded(std::string_view where, F&& body) noexcept {
  guarded(where, 0, [&] {
    body();
    return 0;
  });
}

}  // namespace quorel::shell
