// Diagnostics facade: short single lines at info and warn. The product installs no sink, so
// they are discarded; the start-up failure line is the only diagnostic the product writes
// itself. Tests install a sink to read the lines. Safe from any thread.
#pragma once
#include <string_view>

namespace quorel::log {

enum class Level { info, warn };
using Sink = void (*)(Level level, std::string_view line);

// Replaces the sink (nullptr: none).
void set_sink(Sink sink);

void info(std::string_view line);
void warn(std::string_view line);

}  // namespace quorel::log
