// Fallible operations answer a value or the system's own error text, passed up unchanged.
#pragma once
#include <expected>
#include <string>

namespace quorel {

template <class T>
using Result = std::expected<T, std::string>;

using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

}  // namespace quorel
