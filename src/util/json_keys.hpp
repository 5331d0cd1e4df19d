// JSON read in time linear in its size (the library's own parse is quadratic in an object's
// member count), with its repeated keys noticed: the last of two equal keys wins, so a caller
// that must refuse them learns where the first repeat was.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"

namespace quorel {

struct WatchedJson {
  Json value;  // discarded when the text is not JSON
  // The member names from the top down to the first repeated key, that key last
  // (arrays add no name).
  std::optional<std::vector<std::string>> duplicate;
};

WatchedJson parse_json_watching_duplicates(std::string_view text);

}  // namespace quorel
