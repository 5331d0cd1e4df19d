#include "platform/system_languages.hpp"

namespace quorel::platform {

// The web view there shows the page every language of the system's list.
std::vector<std::string> preferred_languages() { return {}; }

}  // namespace quorel::platform
