// The plain-text reader and the line clean-up shared by the document readers.
#pragma once
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace quorel::attachments {

// Refuses a file whose first 4,096 bytes (or fewer) hold more NUL bytes than a fiftieth of
// that window ("fichier binaire non supporté"); otherwise the bytes as UTF-8, each maximal
// invalid subpart replaced by one U+FFFD. No trimming.
Result<std::string> read_plain_text(std::string_view bytes);

// Splits at line feeds (a CR before one belongs to the line end; a final break adds no empty
// line), drops trailing Unicode white space of each line and joins with "\n". Leading white
// space and blank lines stay. Input must be valid UTF-8.
std::string clean_lines(std::string_view text);

}  // namespace quorel::attachments
