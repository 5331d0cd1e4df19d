// Diagnostics facade: short single lines at info and warn. No sink is installed, so they are
// discarded; the start-up failure line is the only diagnostic the product writes itself.
#pragma once
#include <string_view>

namespace quorel::log {

inline void info(std::string_view) {}
inline void warn(std::string_view) {}

}  // namespace quorel::log
