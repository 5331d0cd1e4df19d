// Version texts as the update site writes them: "1.4.0", "v1.4", "1.2.3-rc1". Pure functions.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>

namespace quorel::update {

using Semver = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>;

// Trimmed, leading lower-case "v"s stripped, split at ".": the major must parse (optional "+",
// digits), a bad or missing minor is 0, the patch is its leading digits (0 when none or too
// large); further parts are ignored.
std::optional<Semver> parse_semver(std::string_view text);

// By (major, minor, patch) when both parse; otherwise whether the trimmed texts differ.
bool is_newer_version(std::string_view candidate, std::string_view reference);

}  // namespace quorel::update
