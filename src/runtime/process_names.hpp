// Whether a live (not zombie) process of a given name exists. Linux reads /proc; elsewhere
// the answer is unknown (nullopt) and callers wait their full delay.
#pragma once
#include <optional>
#include <string_view>

namespace quorel::runtime {

std::optional<bool> live_process_named(std::string_view name);

}  // namespace quorel::runtime
