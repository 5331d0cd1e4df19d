// The standard reason phrase of an HTTP status, for error texts written as "503 Service
// Unavailable": every registered code, and 418. Empty for any other code.
#pragma once
#include <string>
#include <string_view>

namespace quorel::http {

std::string_view reason_phrase(long status);

// "{code} {phrase}", or the code alone when it has no phrase.
std::string status_line(long status);

}  // namespace quorel::http
