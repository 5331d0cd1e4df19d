/*
 * Turns a status number into its phrase through a fixed table, and joins the two for error texts.
 * status_line relies on the empty phrase to recognise a code that the table does not hold.
 */
#include "util/http_status.hpp"

#include <string>

namespace quorel::http {

// The views point to string literals, so a caller may keep one for as long as it likes.
std::string_view reason_phrase(long status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 410: return "Gone";
    case 413: return "Payload Too Large";
    case 416: return "Range Not Satisfiable";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
  }
}

// 404 gives "404 Not Found", while 299, which has no entry, gives just "299".
std::string status_line(long status) {
  std::string line = std::to_string(status);
  // The space is added together with the phrase, so a bare code has no trailing blank.
  if (std::string_view phrase = reason_phrase(status); !phrase.empty()) line.append(" ").append(phrase);
  return line;
}

}  // namespace quorel::http
