// The data folder and its three sub-folders, resolved and created again at every call
// (a folder deleted while the app runs comes back). Safe from any thread.
#pragma once
#include <filesystem>

#include "util/result.hpp"

namespace quorel::paths {

// "<user data folder>/Quorel". A new folder is created owner-only (0700): it holds private
// data. An existing folder keeps its mode. Errors: the OS's text, or
// "impossible de trouver le dossier data".
Result<std::filesystem::path> app_data_dir();
// The models folder's name inside the data folder, for a look that must not create it.
inline constexpr const char* models_folder_name = "models";
Result<std::filesystem::path> models_dir();
Result<std::filesystem::path> attachments_dir();
Result<std::filesystem::path> bin_dir();

// Opens the data folder in the file browser; answers before the browser shows it.
Status open_app_data_dir();

}  // namespace quorel::paths
