// A free loopback port, chosen by the system. Free at that moment, not reserved afterwards.
#pragma once
#include <cstdint>

#include "util/result.hpp"

namespace quorel::runtime {

Result<std::uint16_t> pick_port();

}  // namespace quorel::runtime
