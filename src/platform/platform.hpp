// The few calls that differ between operating systems. Linux is built and tested here; the
// macOS side calls the system tools and is compiled only on Apple.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace quorel::platform {

// The per-user application data folder (before "Quorel" is joined to it).
// Fails with "impossible de trouver le dossier data" when there is no home folder.
Result<std::filesystem::path> user_data_dir();

// Opens a link or a folder with the system's handler; started and left to run (reaped in
// the background). Fails only when the handler cannot be started.
Status open_with_system(const std::string& target);

// The installed memory in bytes, as the text the system gives it (macOS: the output of
// `sysctl -n hw.memsize`; Linux: the decimal count of the online memory blocks, or of the
// physical pages when sysfs has no block list); nullopt when it cannot be read. Blocks for
// the tool on macOS.
std::optional<std::string> installed_memory_text();

// True when a canonical path lies in the kernel's pseudo file systems (Linux: below /proc, /sys
// or /dev), whose files claim to be regular yet read as endless streams or live process state.
// Only the start of the path counts: a user's own ~/dev or projet/sys folder is theirs.
bool in_kernel_file_system(const std::filesystem::path& canonical);

// A path that starts this very program again (a helper process of our own), even when the
// file was replaced since it started on Linux.
std::filesystem::path running_program();

// Writes an image (`source_bytes`, read from `source_path`) to `output` as a JPEG for vision
// models: longest side at most 1280 pixels with proportions kept, quality 70, orientation
// applied and metadata dropped (Linux: never enlarged, transparency over white, and only the
// JPEG, PNG, GIF, WebP and HEIF decoders, so no other format hides behind an image name).
// Errors: "préparation image impossible" when the image cannot be converted; on macOS
// "préparation image impossible (sips): {}" when the tool cannot start. A failed call may
// leave a partial `output` for the caller to delete. Blocking; safe from any thread.
Status write_vision_jpeg(const std::filesystem::path& source_path, std::string_view source_bytes,
                         const std::filesystem::path& output);

// Gives the memory freed by a large release (the vector search's index) back to the system
// now, rather than keeping it for later allocations of the process.
void return_freed_memory();

#if defined(__linux__)
// Installed memory from a sysfs memory folder: block_size_bytes (hexadecimal) times the number
// of memoryN blocks whose `online` reads 1. Unlike MemTotal it counts the memory the kernel
// keeps for itself, so a 24 GiB machine reads 24 GiB. nullopt when the folder is unusable.
std::optional<std::uint64_t> memory_blocks_bytes(const std::filesystem::path& memory_dir);
#endif

}  // namespace quorel::platform
