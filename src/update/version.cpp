/*
 * Reads a version text into three numbers and orders versions by the tuple's own comparison, major
 * first. Only the major can make parsing fail; faults in the other parts become 0. The comparison
 * falls back on the texts themselves when either side has no usable major.
 */
#include "update/version.hpp"

#include <vector>

#include "util/text.hpp"

namespace quorel::update {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// An optional "+" then one or more digits, nothing else, within u64.
std::optional<std::uint64_t> parse_u64(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : s) {
    if (!is_digit(c)) return std::nullopt;
    auto d = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, as the product could wrap: 1844674407370955161 may still take a
    // 5, which gives UINT64_MAX, but not a 6.
    if (value > (UINT64_MAX - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  return value;
}

std::uint64_t leading_number(std::string_view s) {
  std::size_t n = 0;
  while (n < s.size() && is_digit(s[n])) ++n;
  return parse_u64(s.substr(0, n)).value_or(0);
}

}  // namespace

std::optional<Semver> parse_semver(std::string_view text) {
  std::string_view s = text::trim(text);
  while (s.starts_with('v')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    std::size_t dot = s.find('.', start);
    parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos || parts.size() == 3) break;
    start = dot + 1;
  }
  auto major = parse_u64(parts[0]);
  if (!major) return std::nullopt;
  std::uint64_t minor = parts.size() > 1 ? parse_u64(parts[1]).value_or(0) : 0;
  // "1.2.3-rc1" yields patch 3, so a release does not count as newer than its own candidate.
  std::uint64_t patch = parts.size() > 2 ? leading_number(parts[2]) : 0;
  return Semver{*major, minor, patch};
}

bool is_newer_version(std::string_view candidate, std::string_view reference) {
  auto a = parse_semver(candidate);
  auto b = parse_semver(reference);
  // Numbers, not characters, are compared: "1.10.0" is newer than "1.9.0".
  if (a && b) return *a > *b;
  return text::trim(candidate) != text::trim(reference);
}

}  // namespace quorel::update
