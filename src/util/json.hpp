// JSON with keys kept in declaration order; dumps never throw on invalid UTF-8.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quorel {

using Json = nlohmann::ordered_json;

// Compact form; invalid UTF-8 in strings becomes U+FFFD instead of throwing.
std::string dump_compact(const Json& value);
// The same text appended to `out`, written in place (no second copy of a large text).
void dump_compact_to(std::string& out, const Json& value);

// A string's compact JSON text (quotes included) appended to `out`: the bytes dump_compact
// writes for it, copied as they are when nothing in them needs escaping or replacing.
void write_json_string(std::string& out, std::string_view text);

// Whether the arrays and objects of a JSON text nest at most `limit` deep (a scalar is depth 0,
// `[]` depth 1), read without building anything.
bool json_nests_within(std::string_view text, std::size_t limit);

// Parses outside input whose arrays and objects nest at most `max_depth` deep (a scalar is
// depth 0, `[]` depth 1); nullopt for a syntax error or deeper nesting. The depth is checked
// before any value is built, so no text can exhaust the stack in the parse, a copy or a dump.
std::optional<Json> parse_json_within_depth(std::string_view text, std::size_t max_depth);

// A value that arrived as a 32-bit float, written in its shortest form (0.7, not 0.699999988).
Json f32_json(float value);

}  // namespace quorel
