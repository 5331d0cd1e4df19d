// What a command's work answers: a JSON value, or the compact text of one already written (a
// long list written row by row rather than built as a value and dumped).
#pragma once
#include <optional>
#include <string>

#include "util/json.hpp"

namespace quorel {

class Answer {
 public:
  Answer(Json value) : value_(std::move(value)) {}
  // `text` must be one compact JSON value, as dump_compact writes it.
  static Answer written(std::string text);

  // Appends the compact text: the written one as it is, else the value's dump.
  void write_to(std::string& out) const;
  // The value; a written text is read back, for the callers that look inside (the tests).
  operator Json() const;

 private:
  Json value_;
  std::optional<std::string> text_;
};

}  // namespace quorel
