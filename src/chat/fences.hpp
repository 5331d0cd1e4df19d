// Fenced code blocks as CommonMark reads them, the twin of the page's fence reader. A fence is
// a line of at least three backticks or three tildes, indented at most three columns within
// its container (a block quote, a list item); a backtick fence's info string holds no
// backtick. The block ends at a line of the same character, at least as long, with nothing
// after it but blanks, at the end of its container, or at the end of the text.
// Pure functions on valid UTF-8; none fails.
#pragma once
#include <cstddef>
#include <optional>
#include <string_view>

namespace quorel::chat {

enum class LineKind { fence, code, text };

// Reads lines in order (without their line feed): what each line is, and whether a block is
// open after it.
class FenceReader {
 public:
  LineKind read(std::string_view line);
  bool in_code() const { return open_.has_value(); }

 private:
  struct Open {
    char mark;
    std::size_t length;
    std::size_t depth;  // block-quote levels the block stands in
    std::size_t base;   // content column of its list item, or 0
  };
  LineKind outside(std::string_view line);
  std::optional<Open> open_;
  std::optional<std::size_t> item_column_;  // the list item later lines may belong to
};

}  // namespace quorel::chat
