#include "chat/unfinished.hpp"

#include "db/cut_mark.hpp"
#include "util/text.hpp"

namespace quorel::chat {
namespace {

constexpr std::string_view replacement_char = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

// Always added, even after the model's own "…": taking it off again then gives back exactly
// the text that was cut.
std::string with_cut_mark(std::string_view text) {
  std::string_view t = text::trim_end(text);
  if (t.empty()) return {};
  std::string out(t);
  out += db::cut_mark;
  return out;
}

std::string continued_text(std::string_view stored, bool unfinished) {
  std::string_view t = stored;
  if (unfinished && t.ends_with(db::cut_mark)) t.remove_suffix(db::cut_mark.size());
  return std::string(whole_characters(t));
}

std::string_view whole_characters(std::string_view text) {
  while (text.ends_with(replacement_char)) text.remove_suffix(replacement_char.size());
  return text;
}

}  // namespace quorel::chat
