// The memory tier this machine suits and the first catalog model of that tier. Main thread;
// the memory query may run a system tool and wait for it. Never fails: an unreadable memory
// size answers all three members null.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/json.hpp"

namespace quorel {

struct HostRecommendation {
  std::optional<std::uint32_t> ram_gb;
  std::optional<std::string> recommended_tier;
  std::optional<std::string> recommended_model_id;
};

Json to_json(const HostRecommendation& r);

namespace host {

// The byte count of the memory query's output: invalid UTF-8 replaced, white space trimmed,
// an optional "+" then decimal digits within u64; nullopt otherwise.
std::optional<std::uint64_t> parse_memory_bytes(std::string_view output);

// Whole GiB, halves away from zero, kept within 1..512.
std::uint32_t ram_gb_from_bytes(std::uint64_t bytes);

// "minimal" below 12, "medium" below 24, "high" below 48, "very_high" below 96, else "ultra".
std::string_view tier_for_ram_gb(std::uint32_t ram_gb);

// The whole rule on the query's output (nullopt: the query failed).
HostRecommendation recommend_from_output(const std::optional<std::string>& output);

// Queries the installed memory and recommends.
HostRecommendation host_recommendation();

}  // namespace host
}  // namespace quorel
