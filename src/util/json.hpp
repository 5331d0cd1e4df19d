// JSON with keys kept in declaration order; dumps never throw on invalid UTF-8.
#pragma once
#include <string>

#include <nlohmann/json.hpp>

namespace quorel {

using Json = nlohmann::ordered_json;

// Compact form; invalid UTF-8 in strings becomes U+FFFD instead of throwing.
std::string dump_compact(const Json& value);

// A value that arrived as a 32-bit float, written in its shortest form (0.7, not 0.699999988).
Json f32_json(float value);

}  // namespace quorel
