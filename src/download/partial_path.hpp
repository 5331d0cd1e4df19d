// The in-progress file of a download: the destination with ".partial" added to its extension
// (x.gguf -> x.gguf.partial, a/b.tar.gz -> a/b.tar.gz.partial, model -> model.partial).
#pragma once
#include <filesystem>

namespace quorel::download {

std::filesystem::path partial_path(const std::filesystem::path& dest);

}  // namespace quorel::download
