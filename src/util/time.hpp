// The one formatter of stored times: RFC 3339 in UTC, "+00:00", 0/3/6/9 fraction digits
// (the fewest that show the instant exactly). Stored order depends on this form.
#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace quorel {

std::string format_rfc3339_utc(std::chrono::system_clock::time_point at);
std::string now_rfc3339();

// The same form at a UTC offset ("+02:00", "-05:30").
std::string format_rfc3339(std::chrono::system_clock::time_point at, int offset_minutes);

struct Rfc3339 {
  std::chrono::system_clock::time_point at;
  int offset_minutes = 0;
};
// "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)" (T and Z in either case); none otherwise.
// Digits of the fraction beyond nanoseconds are dropped.
std::optional<Rfc3339> parse_rfc3339(std::string_view text);

}  // namespace quorel
