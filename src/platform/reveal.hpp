// Showing a file or a folder in the system's file manager. The tool is started with an
// argument vector (never a shell) and not waited for, except the D-Bus call on Linux.
#pragma once
#include <filesystem>
#include <string>

#include "util/result.hpp"

namespace quorel::platform {

// Shows the item in the file manager without ever running it. macOS: `open -R`, which selects
// a file or a folder in its enclosing folder (an application folder is shown, not launched).
// Linux: a folder is opened; a file goes to org.freedesktop.FileManager1.ShowItems, falling
// back to opening its parent folder. Fails with the system's text when no tool can be started.
Status reveal_in_file_manager(const std::filesystem::path& path, bool is_folder);

// "file://" and the path with every byte but unreserved ones and "/" percent-encoded.
std::string file_uri(const std::filesystem::path& path);

}  // namespace quorel::platform
