/*
 * Holds a JSON value or ready-made compact text; when text is present, both writing and conversion
 * ignore the value.
 */
#include "app/command_answer.hpp"

namespace quorel {

Answer Answer::written(std::string text) {
  Answer answer(Json(nullptr));
  answer.text_ = std::move(text);
  return answer;
}

void Answer::write_to(std::string& out) const {
  if (text_) return out.append(*text_), void();
  dump_compact_to(out, value_);
}

Answer::operator Json() const { return text_ ? Json::parse(*text_) : value_; }

}  // namespace quorel
