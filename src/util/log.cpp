/*
 * Keeps one process-wide function pointer as the sink and calls it directly on the thread that
 * logs; while it is null, a line is dropped.
 */
#include "util/log.hpp"

#include <atomic>

namespace quorel::log {
namespace {

std::atomic<Sink> installed{nullptr};

void write(Level level, std::string_view line) {
  if (Sink sink = installed.load(std::memory_order_acquire)) sink(level, line);
}

}  // namespace

void set_sink(Sink sink) { installed.store(sink, std::memory_order_release); }
void info(std::string_view line) { write(Level::info, line); }
void warn(std::string_view line) { write(Level::warn, line); }

}  // namespace quorel::log
