#include "chat/fences.hpp"

namespace quorel::chat {
namespace {

struct Indented {
  std::size_t columns = 0;
  std::string_view rest;
};

// Leading blanks as columns (a tab reaches the next multiple of 4), and the rest of the line.
Indented indentation(std::string_view line) {
  Indented out;
  std::size_t i = 0;
  for (; i < line.size() && (line[i] == ' ' || line[i] == '\t'); ++i)
    out.columns = line[i] == '\t' ? out.columns + 4 - out.columns % 4 : out.columns + 1;
  out.rest = line.substr(i);
  return out;
}

struct Unquoted {
  std::size_t depth = 0;
  std::string_view rest;
};

// The line without the block-quote markers of its first `max` levels.
Unquoted unquote(std::string_view line, std::size_t max = static_cast<std::size_t>(-1)) {
  Unquoted out{0, line};
  while (out.depth < max) {
    std::size_t i = 0;
    while (i < 3 && i < out.rest.size() && out.rest[i] == ' ') ++i;
    if (i >= out.rest.size() || out.rest[i] != '>') break;
    ++i;
    if (i < out.rest.size() && out.rest[i] == ' ') ++i;
    out.rest.remove_prefix(i);
    ++out.depth;
  }
  return out;
}

struct FenceRun {
  char mark;
  std::size_t length;
};

std::size_t run_of(std::string_view s, char c) {
  std::size_t n = 0;
  while (n < s.size() && s[n] == c) ++n;
  return n;
}

// The fence that `text` (a line without its indentation) opens.
std::optional<FenceRun> opening(std::string_view text) {
  if (text.empty() || (text[0] != '`' && text[0] != '~')) return std::nullopt;
  std::size_t n = run_of(text, text[0]);
  if (n < 3) return std::nullopt;
  if (text[0] == '`' && text.substr(n).find('`') != std::string_view::npos) return std::nullopt;
  return FenceRun{text[0], n};
}

bool closes(std::size_t columns, std::string_view text, char mark, std::size_t length) {
  if (columns > 3 || text.empty() || text[0] != mark) return false;
  std::size_t n = run_of(text, mark);
  if (n < length) return false;
  for (char c : text.substr(n))
    if (c != ' ' && c != '\t') return false;
  return true;
}

// "-", "*", "+" or up to nine digits and "." or ")", followed by a blank or the line's end.
std::size_t list_marker_width(std::string_view text) {
  std::size_t n = 0;
  if (!text.empty() && (text[0] == '-' || text[0] == '*' || text[0] == '+')) {
    n = 1;
  } else {
    while (n < text.size() && n < 9 && text[n] >= '0' && text[n] <= '9') ++n;
    if (n == 0 || n >= text.size() || (text[n] != '.' && text[n] != ')')) return 0;
    ++n;
  }
  if (n < text.size() && text[n] != ' ' && text[n] != '\t') return 0;
  return n;
}

}  // namespace

LineKind FenceReader::outside(std::string_view line) {
  const Unquoted q = unquote(line);
  const Indented in = indentation(q.rest);
  if (in.rest.empty()) return LineKind::text;
  if (item_column_ && in.columns < *item_column_) item_column_.reset();
  const std::size_t base = item_column_.value_or(0);
  const std::size_t width = in.columns - base <= 3 ? list_marker_width(in.rest) : 0;
  std::optional<FenceRun> fence;
  if (width > 0) {
    // A list item: its content column holds the lines that belong to it; it may open with a fence.
    const Indented after = indentation(in.rest.substr(width));
    const std::size_t gap = after.rest.empty() || after.columns > 4 ? 1 : after.columns;
    item_column_ = in.columns + width + gap;
    if (after.columns <= 4) fence = opening(after.rest);
    if (fence) open_ = Open{fence->mark, fence->length, q.depth, *item_column_};
  } else {
    if (in.columns - base <= 3) fence = opening(in.rest);
    if (fence) open_ = Open{fence->mark, fence->length, q.depth, base};
  }
  return fence ? LineKind::fence : LineKind::text;
}

LineKind FenceReader::read(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (!open_) return outside(line);
  const Unquoted q = unquote(line, open_->depth);
  const Indented in = indentation(q.rest);
  // The quote or the list item that held the block has ended: so has the block.
  if (q.depth < open_->depth || (!in.rest.empty() && in.columns < open_->base)) {
    open_.reset();
    return outside(line);
  }
  if (!in.rest.empty() && closes(in.columns - open_->base, in.rest, open_->mark, open_->length)) {
    open_.reset();
    return LineKind::fence;
  }
  return LineKind::code;
}

}  // namespace quorel::chat
