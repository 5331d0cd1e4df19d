/*
 * Converts between time points and RFC 3339 text. Formatting shifts the instant by the offset and
 * prints the fields, with UTC written as +00:00; parsing checks the text from left to right,
 * refuses anything left over, and returns the UTC instant together with the offset it was written
 * in.
 */
#include "util/time.hpp"

#include <ctime>
#include <format>

namespace quorel {

std::string format_rfc3339_utc(std::chrono::system_clock::time_point at) { return format_rfc3339(at, 0); }

std::string format_rfc3339(std::chrono::system_clock::time_point at, int offset_minutes) {
  using namespace std::chrono;
  // With the offset added in, gmtime_r yields the local clock fields.
  auto ns_total = duration_cast<nanoseconds>(at.time_since_epoch()).count() +
                  static_cast<long long>(offset_minutes) * 60'000'000'000LL;
  auto secs = ns_total / 1'000'000'000;
  auto nanos = ns_total % 1'000'000'000;
  // Division truncates toward zero, but the fraction must count forward: -0.5 s gives secs 0 and
  // nanos -500000000, corrected to -1 and 500000000.
  if (nanos < 0) {
    nanos += 1'000'000'000;
    secs -= 1;
  }
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  // Nanoseconds since 1970 in 64 bits span the years 1677 to 2262: always four year digits.
  std::string out = std::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                                tm.tm_hour, tm.tm_min, tm.tm_sec);
  // The shortest of no, 3, 6 or 9 digits that loses nothing: 120000000 ns is written .120.
  if (nanos == 0) {
  } else if (nanos % 1'000'000 == 0) {
    out += std::format(".{:03}", nanos / 1'000'000);
  } else if (nanos % 1'000 == 0) {
    out += std::format(".{:06}", nanos / 1'000);
  } else {
    out += std::format(".{:09}", nanos);
  }
  int magnitude = offset_minutes < 0 ? -offset_minutes : offset_minutes;
  out += std::format("{}{:02}:{:02}", offset_minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  return out;
}

std::optional<Rfc3339> parse_rfc3339(std::string_view s) {
  using namespace std::chrono;
  auto digits = [&](std::size_t at, std::size_t n, int& out) {
    if (at + n > s.size()) return false;
    out = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      out = out * 10 + (s[i] - '0');
    }
    return true;
  };
  int y, mo, d, h, mi, sec;
  // The size test comes before any direct index, so the fixed positions up to 18 and the character
  // at 19 can be read.
  if (!digits(0, 4, y) || s.size() < 20 || s[4] != '-' || !digits(5, 2, mo) || s[7] != '-' || !digits(8, 2, d) ||
      (s[10] != 'T' && s[10] != 't') || !digits(11, 2, h) || s[13] != ':' || !digits(14, 2, mi) || s[16] != ':' ||
      !digits(17, 2, sec))
    return std::nullopt;
  std::size_t i = 19;
  long long nanos = 0;
  if (i < s.size() && s[i] == '.') {
    std::size_t start = ++i;
    int kept = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      // Digits beyond the ninth are consumed but dropped, which truncates the fraction and keeps
      // nanos from overflowing.
      if (kept < 9) {
        nanos = nanos * 10 + (s[i] - '0');
        ++kept;
      }
      ++i;
    }
    if (i == start) return std::nullopt;
    // Scales a short fraction to nanoseconds: ".5" goes from 5 to 500000000.
    for (; kept < 9; ++kept) nanos *= 10;
  }
  int offset = 0;
  if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
    ++i;
  } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    int oh, om;
    if (!digits(i + 1, 2, oh) || i + 3 >= s.size() || s[i + 3] != ':' || !digits(i + 4, 2, om) || oh > 23 || om > 59)
      return std::nullopt;
    offset = (oh * 60 + om) * (s[i] == '-' ? -1 : 1);
    i += 6;
  } else {
    return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  year_month_day ymd{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
  // Second 60 is let through, as RFC 3339 allows for leap seconds; the sum below carries it into
  // the next minute.
  if (!ymd.ok() || h > 23 || mi > 59 || sec > 60) return std::nullopt;
  auto local = sys_days(ymd) + hours(h) + minutes(mi) + seconds(sec) + nanoseconds(nanos);
  // 12:00+02:00 is 10:00 UTC, so the offset is subtracted.
  auto utc = local - minutes(offset);
  return Rfc3339{time_point_cast<system_clock::duration>(utc), offset};
}

std::string now_rfc3339() { return format_rfc3339_utc(std::chrono::system_clock::now()); }

}  // namespace quorel
