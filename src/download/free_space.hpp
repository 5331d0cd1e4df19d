// Room on disk for a file about to be sized to its total (the parallel path's partial file).
#pragma once
#include <cstdint>
#include <filesystem>

#include "util/error.hpp"

namespace quorel::download {

// Fails with "espace disque insuffisant: {} octets nécessaires, {} disponibles" when the
// file system holding `folder` has fewer than `bytes` available to this user. When the free
// space cannot be learned the download goes on: writing will say what is wrong.
Outcome<void> require_free_space(const std::filesystem::path& folder, std::uint64_t bytes);

}  // namespace quorel::download
