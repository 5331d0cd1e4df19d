// The few calls that differ between operating systems. Linux is built and tested here; the
// macOS side calls the system tools and is compiled only on Apple.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "util/result.hpp"

namespace quorel::platform {

// The per-user application data folder (before "Quorel" is joined to it).
// Fails with "impossible de trouver le dossier data" when there is no home folder.
Result<std::filesystem::path> user_data_dir();

// Opens a link or a folder with the system's handler; started and left to run (reaped in
// the background). Fails only when the handler cannot be started.
Status open_with_system(const std::string& target);

}  // namespace quorel::platform
