// std::format, through the compat shim where the standard library lacks it.
#pragma once
#include <format>

namespace quorel {

using std::format;

}  // namespace quorel
