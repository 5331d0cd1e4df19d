/*
 * Splits text into pieces by fixed rules and numbers each distinct piece in order of first
 * appearance. tokenize() and detokenize() share one process-wide table, so ids mean something only
 * within the run that issued them. chat_prompt() renders messages as the text whose pieces are
 * counted as the prompt.
 */
#include "tokens.hpp"

#include <map>
#include <mutex>

namespace fake {
namespace {

bool is_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Length from the UTF-8 lead byte: 0xE2 >> 4 is 0xE, so 3. Stray continuation bytes count as 1, so
// the scan still advances.
std::size_t char_len(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xE) return 3;
  if ((lead >> 3) == 0x1E) return 4;
  return 1;
}

struct Vocab {
  std::mutex mu;
  std::map<std::string, std::int64_t> ids;
  std::vector<std::string> pieces;
  // An id is its piece's index in the vector; appending only on a new entry keeps map and vector
  // in step.
  std::int64_t id_of(const std::string& piece) {
    std::lock_guard lock(mu);
    auto [it, added] = ids.emplace(piece, static_cast<std::int64_t>(pieces.size()));
    if (added) pieces.push_back(piece);
    return it->second;
  }
};

Vocab& vocab() {
  static Vocab v;
  return v;
}

std::string content_text(const quorel::Json& content) {
  if (content.is_string()) return content.get<std::string>();
  std::string out;
  if (content.is_array())
    for (const auto& part : content)
      if (part.is_object() && part.value("type", "") == "text") out += part.value("text", "");
  return out;
}

}  // namespace

std::vector<std::string> token_pieces(std::string_view text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    // Markers come first, or they would be split into letters and signs.
    for (std::string_view special : {"<|im_start|>", "<|im_end|>"}) {
      if (text.substr(i).starts_with(special)) {
        out.emplace_back(special);
        i += special.size();
        goto next;
      }
    }
    {
      const auto c = static_cast<unsigned char>(text[i]);
      const bool spaced_word = c == ' ' && i + 1 < text.size() && is_letter(static_cast<unsigned char>(text[i + 1]));
      if (is_letter(c) || spaced_word) {
        std::size_t end = i + (spaced_word ? 1 : 0);
        while (end < text.size() && is_letter(static_cast<unsigned char>(text[end]))) ++end;
        // Four letters a token; the leading space rides with the first.
        for (std::size_t from = i; from < end;) {
          // " streaming" gives " stre", "amin" and "g".
          std::size_t take = std::min<std::size_t>(end - from, from == i && spaced_word ? 5 : 4);
          out.emplace_back(text.substr(from, take));
          from += take;
        }
        i = end;
      } else if (is_digit(c)) {
        out.emplace_back(text.substr(i, 1));
        ++i;
      } else {
        // A character cut off at the end of the text takes just the bytes left.
        const std::size_t n = std::min(char_len(c), text.size() - i);
        out.emplace_back(text.substr(i, n));
        i += n;
      }
    }
  next:;
  }
  return out;
}

std::vector<std::int64_t> tokenize(std::string_view text) {
  std::vector<std::int64_t> ids;
  for (const auto& piece : token_pieces(text)) ids.push_back(vocab().id_of(piece));
  return ids;
}

std::string detokenize(const std::vector<std::int64_t>& tokens) {
  // Held throughout the loop, since a concurrent id_of() may reallocate the pieces. Ids outside
  // the table add nothing.
  std::lock_guard lock(vocab().mu);
  std::string out;
  for (auto id : tokens)
    if (id >= 0 && static_cast<std::size_t>(id) < vocab().pieces.size()) out += vocab().pieces[static_cast<std::size_t>(id)];
  return out;
}

std::string chat_prompt(const quorel::Json& messages) {
  std::string out;
  if (!messages.is_array()) return out;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const auto& m = messages[i];
    const std::string role = m.value("role", "");
    out += "<|im_start|>" + role + "\n" + content_text(m.value("content", quorel::Json()));
    // A final assistant message stays unclosed, so that the reply continues it; any other ending,
    // or an empty array, opens a new assistant turn below.
    const bool open_reply = i + 1 == messages.size() && role == "assistant";
    if (!open_reply) out += "<|im_end|>\n";
  }
  if (messages.empty() || messages.back().value("role", "") != "assistant") out += "<|im_start|>assistant\n";
  return out;
}

}  // namespace fake
