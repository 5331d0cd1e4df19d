// The vision projector that belongs to a model file on disk. A catalog model has exactly its
// row's projector next to it (no name search); any other model takes the first file of its
// folder, in listing order, whose ASCII-lower-cased name contains "mmproj" and ends in ".gguf".
// Touches only the file system; never fails (none when nothing fits).
#pragma once
#include <optional>
#include <string>

namespace quorel::attachments {

std::optional<std::string> find_mmproj(const std::string& model_path);

}  // namespace quorel::attachments
