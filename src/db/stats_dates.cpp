/*
 * Converts date texts, timestamps and range keys to UTC calendar days, and days back to text. One
 * strict parser of ten-character dates serves both the custom range and the timestamps; it answers
 * with an empty optional, which the callers turn into an error or into another attempt. Days are
 * counts, so range limits come from plain subtraction, and both ends of a range belong to it.
 */
#include "db/stats_dates.hpp"

#include <format>

#include "util/text.hpp"

namespace quorel::db {
namespace {

using namespace std::chrono;

bool digits(std::string_view s, std::size_t at, std::size_t n, int& out) {
  if (at + n > s.size()) return false;
  int v = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

std::optional<Day> strict_date(std::string_view s) {
  int y, m, d;
  // The size is tested first, so that the fixed positions read after it exist.
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  if (!digits(s, 0, 4, y) || !digits(s, 5, 2, m) || !digits(s, 8, 2, d)) return std::nullopt;
  year_month_day ymd{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}};
  // Refuses days the month lacks: 2023-02-29 fails, 2024-02-29 passes.
  if (!ymd.ok()) return std::nullopt;
  return sys_days{ymd};
}

// "YYYY-MM-DDTHH:MM:SS[.fraction](Z|±HH:MM)" to its UTC day.
std::optional<Day> rfc3339_day(std::string_view s) {
  // Nineteen characters of date and time plus a "Z" make the shortest form, so the fixed positions
  // up to 18 are in range.
  if (s.size() < 20) return std::nullopt;
  auto date = strict_date(s.substr(0, 10));
  if (!date || (s[10] != 'T' && s[10] != 't' && s[10] != ' ')) return std::nullopt;
  int hh, mm, ss;
  if (!digits(s, 11, 2, hh) || s[13] != ':' || !digits(s, 14, 2, mm) || s[16] != ':' || !digits(s, 17, 2, ss))
    return std::nullopt;
  // Second 60 admits a leap second; 23:59:60Z then counts on the next day.
  if (hh > 23 || mm > 59 || ss > 60) return std::nullopt;
  std::size_t i = 19;
  if (i < s.size() && s[i] == '.') {
    ++i;
    std::size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == start) return std::nullopt;
  }
  if (i >= s.size()) return std::nullopt;
  int offset_min = 0;
  if (s[i] == 'Z' || s[i] == 'z') {
    if (i + 1 != s.size()) return std::nullopt;
  } else if (s[i] == '+' || s[i] == '-') {
    int oh, om;
    // The offset must be the last six characters, so trailing text is refused.
    if (i + 6 != s.size() || !digits(s, i + 1, 2, oh) || s[i + 3] != ':' || !digits(s, i + 4, 2, om)) return std::nullopt;
    if (oh > 23 || om > 59) return std::nullopt;
    offset_min = (oh * 60 + om) * (s[i] == '-' ? -1 : 1);
  } else {
    return std::nullopt;
  }
  auto local = *date + hours{hh} + minutes{mm} + seconds{ss};
  // Subtracting the offset gives UTC: 2024-03-01T00:30:00+02:00 is 22:30 the day before, so
  // 2024-02-29. floor also rounds down for times before 1970, where a plain cast would round
  // towards zero.
  return floor<days>(local - minutes{offset_min});
}

}  // namespace

Result<Day> parse_iso_date(std::string_view text) {
  // Invalid UTF-8 goes untrimmed to the strict parser, which takes only ASCII digits and hyphens
  // and so refuses it.
  auto day = strict_date(text::is_valid_utf8(text) ? text::trim(text) : text);
  if (!day) return fail("date invalide");
  return *day;
}

std::optional<Day> day_of_timestamp(std::string_view stamp) {
  // The stored form ends in "+00:00": its first 10 bytes are already the UTC day.
  if (stamp.size() >= 25 && stamp.ends_with("+00:00") && stamp[10] == 'T')
    if (auto d = strict_date(stamp.substr(0, 10))) return d;
  // Tried before the bare date, because an offset can move the day. If the time is malformed, the
  // date alone decides: 2024-03-01T25:00:00Z still counts on 2024-03-01.
  if (auto d = rfc3339_day(stamp)) return d;
  return strict_date(stamp.substr(0, std::min<std::size_t>(10, stamp.size())));
}

std::string format_day(Day d) {
  year_month_day ymd{d};
  return std::format("{:04}-{:02}-{:02}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                     static_cast<unsigned>(ymd.day()));
}

Result<RangeBounds> range_bounds(std::string_view range, const std::optional<std::string>& start,
                                 const std::optional<std::string>& end, Day today) {
  year_month_day t{today};
  Day month_start = sys_days{t.year() / t.month() / 1};
  if (range == "1d") return RangeBounds{today, today};
  // Today is one of the seven, hence six days back: on 10 March the range starts on 4 March.
  if (range == "7d") return RangeBounds{today - days{6}, today};
  if (range == "30d") return RangeBounds{today - days{29}, today};
  if (range == "mtd") return RangeBounds{month_start, today};
  if (range == "this_year") return RangeBounds{sys_days{t.year() / January / 1}, today};
  if (range == "last_month") {
    // Month arithmetic carries over the year: from January 2024 it gives December 2023. The last
    // day is the one before this month's first, whatever the month's length.
    year_month previous = year_month{t.year(), t.month()} - months{1};
    return RangeBounds{sys_days{previous / 1}, month_start - days{1}};
  }
  if (range == "all") return RangeBounds{today, today};
  if (range != "custom") return fail("plage invalide");
  if (!start) return fail("date de début requise");
  auto first = parse_iso_date(*start);
  if (!first) return fail(first.error());
  if (!end) return fail("date de fin requise");
  auto last = parse_iso_date(*end);
  if (!last) return fail(last.error());
  if (*last < *first) return fail("la fin doit être après le début");
  if (*last - *first > days{366}) return fail("plage trop longue (max 366 jours)");
  return RangeBounds{*first, *last};
}

}  // namespace quorel::db
