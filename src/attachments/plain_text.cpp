/*
 * Decodes a file's bytes as text unless they look binary, and separately tidies line ends in text
 * that is already decoded.
 */
#include "attachments/plain_text.hpp"

#include <unicode/uchar.h>

#include <algorithm>

#include "util/text.hpp"

namespace quorel::attachments {
namespace {

constexpr std::size_t nul_window = 4096;
constexpr std::size_t nul_ratio = 50;

bool is_white(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');  // ASCII's White_Space, without a call
  return u_isUWhiteSpace(static_cast<UChar32>(c));
}

// The line without its trailing white space.
std::string_view trim_end(std::string_view line) {
  // `end` moves past each character that is not white space, so white space inside the line stays
  // and a line of nothing else becomes empty.
  std::size_t end = 0, i = 0;
  while (i < line.size()) {
    char32_t c = text::next_char(line, i);
    if (!is_white(c)) end = i;
  }
  return line.substr(0, end);
}

}  // namespace

Result<std::string> read_plain_text(std::string_view bytes) {
  if (!bytes.empty()) {
    std::string_view window = bytes.substr(0, std::min(bytes.size(), nul_window));
    auto nuls = static_cast<std::size_t>(std::ranges::count(window, '\0'));
    // The division rounds down: a full window allows 81 NULs and refuses 82, while a file under 50
    // bytes is refused for a single one.
    if (nuls > window.size() / nul_ratio) return fail("fichier binaire non supporté");
  }
  return text::utf8_lossy(bytes);
}

std::string clean_lines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  bool first = true;
  // Text that ends in a line feed leaves the loop here without another line: "a \r\n\nb\n" becomes
  // "a\n\nb".
  while (start < text.size()) {
    std::size_t lf = text.find('\n', start);
    std::size_t end = lf == std::string_view::npos ? text.size() : lf;
    std::string_view line = text.substr(start, end - start);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (!first) out += '\n';
    out += trim_end(line);
    first = false;
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return out;
}

}  // namespace quorel::attachments
