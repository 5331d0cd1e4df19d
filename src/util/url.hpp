// Small rules about URL texts, shared by the HTTP client and the remote addresses.
#pragma once
#include <string>
#include <string_view>

namespace quorel::url {

// The URL without the slashes that end it ("https://h/a//" -> "https://h/a"), so paths can be
// joined to it with one "/".
std::string trim_trailing_slashes(std::string_view url);

// http:// to 127.0.0.1, [::1] or localhost, with at most a numeric port before the path: a
// user name that looks like loopback ("http://127.0.0.1:80@evil.org/") does not count.
bool is_loopback_http(std::string_view url);

// https:// anywhere, or plain http to loopback (tests and local mirrors). Scheme case ignored.
bool is_https_or_loopback_http(std::string_view url);

}  // namespace quorel::url
