// The vision projector the server loads beside a model, when one lies next to it.
#pragma once
#include <optional>
#include <string>

namespace quorel::runtime {

std::optional<std::string> projector_for(const std::string& model_path);

}  // namespace quorel::runtime
