// The in-progress file of a download: the destination with ".partial" added to its extension
// (x.gguf -> x.gguf.partial, a/b.tar.gz -> a/b.tar.gz.partial, model -> model.partial).
#pragma once
#include <filesystem>

namespace quorel::download {

std::filesystem::path partial_path(const std::filesystem::path& dest);

// Deletes the in-progress files directly inside `folder`: at start-up no download runs, so
// any one there was left by a run that ended mid-download (a parallel one is as large as the
// whole file). A missing folder and a failure to delete are of no consequence.
void remove_leftover_partials(const std::filesystem::path& folder);

}  // namespace quorel::download
