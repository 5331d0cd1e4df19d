// The installed server lives only in the bin folder: the program, its libraries, and the tag
// file ".llama-cpp-tag" written last, so a broken install has no tag. File-system calls only.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace quorel::runtime {

inline constexpr const char* runtime_tag_file = ".llama-cpp-tag";

// The tag file, trimmed, equals this build's tag text and the binaries are present.
bool runtime_is_complete(const std::filesystem::path& dir, std::string_view server_name);

// An entry named like the program (any kind) and "libllama" or "libmtmd" with this
// platform's library suffix.
bool runtime_binaries_present(const std::filesystem::path& dir, std::string_view server_name);

Status write_runtime_tag(const std::filesystem::path& dir);

// Names an earlier install left: the program, the tag, libraries, shaders, old archives.
bool is_stale_runtime_name(std::string_view name, std::string_view server_name);

// Deletes the stale entries of `dir`; never fails (a folder of such a name stays).
void clear_stale_runtime(const std::filesystem::path& dir, std::string_view server_name);

// Lowercase hexadecimal SHA-256 of a file, read in blocks.
Result<std::string> file_sha256_hex(const std::filesystem::path& file);

}  // namespace quorel::runtime
