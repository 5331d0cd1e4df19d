// A work's result as the page receives it: numbers, booleans and strings as themselves, a
// record through its to_json, a unit result as null, and an error as its text alone (the
// kind stays inside the modules).
#pragma once
#include <string>
#include <type_traits>

#include "app/command_answer.hpp"
#include "util/error.hpp"
#include "util/json.hpp"

namespace quorel::commands {

template <class T>
Json answer_value(const T& value) {
  if constexpr (std::is_same_v<T, Json>)
    return value;
  else if constexpr (std::is_arithmetic_v<T> || std::is_same_v<T, std::string>)
    return Json(value);
  else
    return to_json(value);
}

template <class T, class E>
Result<Json> answer(const std::expected<T, E>& r) {
  if (!r) {
    if constexpr (std::is_same_v<E, Error>)
      return fail(r.error().text);
    else
      return fail(r.error());
  }
  if constexpr (std::is_void_v<T>)
    return Json(nullptr);
  else
    return answer_value(*r);
}

// A long list answered as its text written row by row (the record's write_json), never built
// as a value.
template <class T>
Result<Answer> answer_written(const Result<T>& r) {
  if (!r) return fail(r.error());
  std::string text;
  write_json(text, *r);
  return Answer::written(std::move(text));
}

}  // namespace quorel::commands
