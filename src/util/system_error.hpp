// The system's text for an errno value, safe from any thread (std::strerror is not).
#pragma once
#include <string>
#include <system_error>

namespace quorel {

inline std::string os_error_text(int err) { return std::generic_category().message(err); }

}  // namespace quorel
