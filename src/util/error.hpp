// An error that says what kind of failure it is beside its text, so callers inside a module
// tell a cancellation from a failure without reading the words. Only the text crosses the
// command boundary (text_only), unchanged.
#pragma once
#include <expected>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "util/result.hpp"

namespace quorel {

enum class ErrorKind {
  failed,     // anything else: the text says what
  cancelled,  // the user's cancel flag ended the work
  offline,    // the offline mode refused the network
  stopped,    // the server was stopped while it was loading
  busy,       // the same work already runs in another task
  disk_full,  // the disk has no room left: writing again cannot succeed
  changed,    // the file on the server changed while it was being read
  truncated,  // the answer ended before the length it announced
  port_taken, // another program bound the server's port before the server could
};

struct Error {
  ErrorKind kind = ErrorKind::failed;
  std::string text;

  // A plain text is a failure of no particular kind, so `return fail(text)` keeps working.
  Error(std::string t) : text(std::move(t)) {}
  Error(const char* t) : text(t) {}
  Error(ErrorKind k, std::string t) : kind(k), text(std::move(t)) {}
};

// Compares and prints the text, as the page would see it.
inline bool operator==(const Error& e, std::string_view text) { return std::string_view(e.text) == text; }
inline std::ostream& operator<<(std::ostream& out, const Error& e) { return out << e.text; }

template <class T>
using Outcome = std::expected<T, Error>;

inline std::unexpected<Error> fail_as(ErrorKind kind, std::string text) {
  return std::unexpected(Error(kind, std::move(text)));
}

template <class T>
bool failed_as(const Outcome<T>& outcome, ErrorKind kind) {
  return !outcome && outcome.error().kind == kind;
}

// The outcome with its error reduced to the text.
template <class T>
Result<T> text_only(Outcome<T> outcome) {
  if (!outcome) return fail(std::move(outcome.error().text));
  if constexpr (std::is_void_v<T>)
    return {};
  else
    return std::move(*outcome);
}

}  // namespace quorel
