// Opening a link in the system browser, under the offline gate. Main thread; the browser is
// started with the link as its single argument (no shell) and reaped in the background.
#pragma once
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace quorel {

struct NetworkGate;

inline constexpr const char* invalid_url_text = "URL invalide";
inline constexpr const char* http_only_text = "seules les URL http(s) sont autorisées";

// The trimmed link when it is 1 to 2048 bytes, holds no NUL, LF or CR, and begins with
// "https://" or "http://" in any case (given back in lower case); otherwise the first failing
// check's text.
Result<std::string> check_external_url(std::string_view url);

// Offline: the offline message. Otherwise checks the link and opens it; answers at once.
Status open_external_url(const NetworkGate& gate, std::string_view url);

}  // namespace quorel
