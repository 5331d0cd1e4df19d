// The text a reader sees in a Markdown text: emphasis, code marks, list markers, heading
// marks and escapes gone, the words kept. Parsed by CommonMark's reference library, so a "*"
// that emphasises nothing ("3 * 4") or an underscore inside a name stays.
#pragma once
#include <string>
#include <string_view>

namespace quorel::text {

// Block and line breaks become single spaces; white space is collapsed and trimmed. Raw HTML is
// kept as it was written. Never fails.
std::string markdown_plain_text(std::string_view markdown);

}  // namespace quorel::text
