/*
 * Forwards the projector lookup to the attachments code and adds no rule.
 */
#include "runtime/projector.hpp"

#include "attachments/mmproj.hpp"

namespace quorel::runtime {

std::optional<std::string> projector_for(const std::string& model_path) { return attachments::find_mmproj(model_path); }

}  // namespace quorel::runtime
