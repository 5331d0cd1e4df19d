/*
 * Writes JSON compactly and parses it under a nesting limit, over nlohmann::json. The writers
 * share the `replace` handler, so invalid UTF-8 comes out as the replacement character instead of
 * throwing. Parsing scans the brackets first, so text nested too deeply is refused before a value
 * is built.
 */
#include "util/json.hpp"

#include <algorithm>
#include <charconv>

#include "util/json_keys.hpp"
#include "util/text.hpp"

namespace quorel {

std::string dump_compact(const Json& value) {
  return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

void dump_compact_to(std::string& out, const Json& value) {
  // Appends straight to `out` with no temporary string. The serializer lives in the library's
  // `detail` namespace, so an upgrade of the library may change it.
  nlohmann::detail::serializer<Json> writer(nlohmann::detail::output_adapter<char>(out), ' ',
                                            nlohmann::detail::error_handler_t::replace);
  writer.dump(value, false, false, 0);
}

void write_json_string(std::string& out, std::string_view text) {
  bool plain = std::none_of(text.begin(), text.end(), [](char c) {
    // Without the cast, bytes from 0x80 on would be negative where char is signed and would pass
    // for control characters.
    return static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\';
  });
  if (!plain || !text::is_valid_utf8(text)) return dump_compact_to(out, Json(std::string(text)));
  out.push_back('"');
  out.append(text);
  out.push_back('"');
}

// Brackets that do not pair up are the parser's to refuse.
bool json_nests_within(std::string_view text, std::size_t limit) {
  // "[[1]]" reaches depth 2: accepted with a limit of 2, refused with 1.
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      // Skips the escaped character, so that \" does not end the string.
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

std::optional<Json> parse_json_within_depth(std::string_view text, std::size_t max_depth) {
  if (!json_nests_within(text, max_depth)) return std::nullopt;
  Json value = std::move(parse_json_watching_duplicates(text).value);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

// 0.1f goes through the text "0.1" and is dumped as 0.1; a direct cast would show
// 0.10000000149011612.
Json f32_json(float value) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  if (ec != std::errc()) return Json(static_cast<double>(value));
  // Parsing the shortest float text as a double keeps it short when dumped; a whole value
  // stays a number with a fraction (1.0, not 1).
  Json parsed = Json::parse(std::string_view(buf, end - buf), nullptr, false);
  // 1.0f is written "1" and parsed as an integer, so the cast restores a float; infinities and
  // NaN, which do not parse, take this path too.
  if (!parsed.is_number_float()) return Json(static_cast<double>(value));
  return parsed;
}

}  // namespace quorel
