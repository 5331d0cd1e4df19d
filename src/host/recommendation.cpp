/*
 * Turns the text of the memory query into a recommendation: bytes are parsed, rounded to whole
 * GiB, mapped to a tier, and the tier picks a catalog model. For example "17179869184" gives 16,
 * then "medium". A failed query or unreadable text stops the chain with all members empty.
 */
#include "host/recommendation.hpp"

#include <cmath>

#include "catalog/catalog.hpp"
#include "platform/platform.hpp"
#include "util/text.hpp"

namespace quorel {

Json to_json(const HostRecommendation& r) {
  Json out = Json::object();
  out["ram_gb"] = r.ram_gb ? Json(*r.ram_gb) : Json(nullptr);
  out["recommended_tier"] = r.recommended_tier ? Json(*r.recommended_tier) : Json(nullptr);
  out["recommended_model_id"] = r.recommended_model_id ? Json(*r.recommended_model_id) : Json(nullptr);
  return out;
}

namespace host {

std::optional<std::uint64_t> parse_memory_bytes(std::string_view output) {
  std::string text = text::utf8_lossy(output);
  std::string_view digits = text::trim(text);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    auto d = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, because unsigned arithmetic would wrap silently and yield a
    // small, plausible size.
    if (value > (UINT64_MAX - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  return value;
}

std::uint32_t ram_gb_from_bytes(std::uint64_t bytes) {
  // 1610612736 bytes are 1.5 GiB and become 2. The limits are applied while the value is still a
  // double, so the cast below stays in range.
  double gib = std::round(static_cast<double>(bytes) / 1073741824.0);
  if (gib < 1.0) return 1;
  if (gib > 512.0) return 512;
  return static_cast<std::uint32_t>(gib);
}

std::string_view tier_for_ram_gb(std::uint32_t ram_gb) {
  if (ram_gb < 12) return "minimal";
  if (ram_gb < 24) return "medium";
  if (ram_gb < 48) return "high";
  if (ram_gb < 96) return "very_high";
  return "ultra";
}

HostRecommendation recommend_from_output(const std::optional<std::string>& output) {
  if (!output) return {};
  auto bytes = parse_memory_bytes(*output);
  if (!bytes) return {};
  HostRecommendation r;
  r.ram_gb = ram_gb_from_bytes(*bytes);
  r.recommended_tier = std::string(tier_for_ram_gb(*r.ram_gb));
  // Catalog order decides between models of one tier. With no match the model id stays null while
  // the size and tier are still answered.
  for (const auto& model : catalog::curated_catalog()) {
    if (model.tier == *r.recommended_tier) {
      r.recommended_model_id = model.id;
      break;
    }
  }
  return r;
}

HostRecommendation host_recommendation() { return recommend_from_output(platform::installed_memory_text()); }

}  // namespace host
}  // namespace quorel
