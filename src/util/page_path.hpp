// File-system paths as the page holds them. A path is bytes; the page holds text. A path that is
// valid UTF-8 crosses unchanged. Any other becomes "file://" and the path with each byte that is
// not part of valid UTF-8, and each '%', written as %XX, so that the page can hand it back and
// reach the same bytes (a Latin-1 "dossier-\xe9t\xe9" is "file:///…/dossier-%E9t%E9").
#pragma once
#include <string>
#include <string_view>

namespace quorel::page_path {

std::string to_page(std::string_view bytes);

// The bytes of a path the page hands back: the form above decoded, any other text as it is.
std::string from_page(std::string_view text);

}  // namespace quorel::page_path
