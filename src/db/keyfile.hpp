// The key file ".db-key": 64 hexadecimal characters, owner read/write only.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace quorel::db {

// The key file's failures: these words, then the file's path (the start-up dialog words them).
inline constexpr std::string_view invalid_key_words = "fichier de clé invalide: ";
inline constexpr std::string_view missing_key_words = "fichier de clé absent: ";

// Reads the key (trimmed; invalid_key_words unless 64 hex digits, and for anything but
// a regular file of at most 4 KiB, such as a FIFO, a device or a folder; a link to a regular
// file is followed) or, when the file is missing, draws a new one and writes it atomically: a
// crash never leaves a partial key file. A key file readable by group or others is brought
// back to 0600, and the change is logged.
Result<std::string> load_or_create_key(const std::filesystem::path& key_file);

// Whether the key file is missing (nothing at all, not even a dangling link, stands there).
Result<bool> key_file_missing(const std::filesystem::path& key_file);

// Reads an existing key file by the same rules; never creates one.
Result<std::string> read_key_file(const std::filesystem::path& key_file);

// Writes `text` to `target` through an exclusive temporary file: O_EXCL|O_NOFOLLOW, mode 0600,
// fsync, rename over the target, fsync of the folder.
Status write_file_atomic_0600(const std::filesystem::path& target, std::string_view text);

}  // namespace quorel::db
