// Unicode word helpers of the search: whitespace splitting and the characters a term keeps.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace quorel::db {

// Pieces of valid UTF-8 between runs of Unicode White_Space.
std::vector<std::string_view> split_whitespace(std::string_view text);
// Unicode alphabetic or numeric, or '_'.
bool is_term_char(char32_t c);
// Whether a path, lowered in ASCII, ends with an image extension the index holds by name only.
bool is_image_path(std::string_view path);

}  // namespace quorel::db
