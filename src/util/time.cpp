#include "util/time.hpp"

#include <cstdio>
#include <ctime>

namespace quorel {

std::string format_rfc3339_utc(std::chrono::system_clock::time_point at) {
  using namespace std::chrono;
  auto ns_total = duration_cast<nanoseconds>(at.time_since_epoch()).count();
  auto secs = ns_total / 1'000'000'000;
  auto nanos = ns_total % 1'000'000'000;
  if (nanos < 0) {
    nanos += 1'000'000'000;
    secs -= 1;
  }
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char date[32];
  std::snprintf(date, sizeof date, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string out = date;
  char frac[16];
  if (nanos == 0) {
  } else if (nanos % 1'000'000 == 0) {
    std::snprintf(frac, sizeof frac, ".%03lld", static_cast<long long>(nanos / 1'000'000));
    out += frac;
  } else if (nanos % 1'000 == 0) {
    std::snprintf(frac, sizeof frac, ".%06lld", static_cast<long long>(nanos / 1'000));
    out += frac;
  } else {
    std::snprintf(frac, sizeof frac, ".%09lld", static_cast<long long>(nanos));
    out += frac;
  }
  return out + "+00:00";
}

std::string now_rfc3339() { return format_rfc3339_utc(std::chrono::system_clock::now()); }

}  // namespace quorel
