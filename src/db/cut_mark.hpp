// What a cut reply's stored text ends with, after the text that was cut.
#pragma once
#include <string_view>

namespace quorel::db {

inline constexpr std::string_view cut_mark = "...";

}  // namespace quorel::db
