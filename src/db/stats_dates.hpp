// Calendar helpers of the usage statistics (proleptic Gregorian, UTC).
#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace quorel::db {

using Day = std::chrono::sys_days;

// Trims white space and parses "%Y-%m-%d"; "date invalide" otherwise.
Result<Day> parse_iso_date(std::string_view text);
// The UTC calendar day of an RFC 3339 time, or of its first 10 bytes as a date; none otherwise.
std::optional<Day> day_of_timestamp(std::string_view stamp);
std::string format_day(Day day);

struct RangeBounds {
  Day first;
  Day last;
};
// First and last day of a range key; "all" starts today until the data says otherwise.
Result<RangeBounds> range_bounds(std::string_view range, const std::optional<std::string>& start,
                                 const std::optional<std::string>& end, Day today);

}  // namespace quorel::db
