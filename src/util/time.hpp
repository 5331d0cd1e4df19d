// The one formatter of stored times: RFC 3339 in UTC, "+00:00", 0/3/6/9 fraction digits
// (the fewest that show the instant exactly). Stored order depends on this form.
#pragma once
#include <chrono>
#include <string>

namespace quorel {

std::string format_rfc3339_utc(std::chrono::system_clock::time_point at);
std::string now_rfc3339();

}  // namespace quorel
