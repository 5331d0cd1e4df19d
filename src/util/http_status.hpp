// The standard reason phrase of an HTTP status, for error texts written as "503 Service
// Unavailable": every registered code, and 418. Empty for any other code.
#pragma once
#include <string>
#include <string_view>

namespace quorel::http {

std::string_view reason_phrase(long status);

// "{code} {phrase}", or the code alone when it has no phrase.
std::string status_line(long status);

// The one wording of a failing status, for every client of the application:
// "HTTP status client error (404 Not Found) for url (...)"; "server error" from 500 on.
std::string status_error_text(long status, std::string_view url);

}  // namespace quorel::http
