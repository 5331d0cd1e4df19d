// Extraction of the server's release archive into the bin folder, flattened to file names.
// Only payload is written: the server program, shared libraries (mode 0755) and shader files.
// Safe against hostile archives: names are reduced to one plain component, links may only
// point to a bare file name in the same folder, no file is written through an existing link,
// and entry count and total size are capped. Blocks the calling thread.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace quorel::runtime {

enum class Payload { none, plain, executable };

Payload is_runtime_payload(std::string_view name, std::string_view server_name);

// The bare file name a link may point to: the last component of `target`. nullopt when that
// is empty, ".", "..", or not UTF-8.
std::optional<std::string> bare_link_target(std::string_view target);

inline constexpr std::size_t max_bundle_entries = 10'000;
inline constexpr std::uint64_t max_bundle_bytes = 4ull << 30;

struct BundleLimits {
  std::size_t max_entries = max_bundle_entries;
  std::uint64_t max_bytes = max_bundle_bytes;  // of all extracted file bytes
};

// Where the files are written before they move into the destination, inside it.
inline constexpr const char* bundle_staging_dir = ".llama-extract";

// ".tar.gz"/".tgz": gzip-compressed tar; any other name: ZIP. All or nothing: on any failure
// (damaged data, a cap passed, a refused link, no server program) no file of the archive stays
// in `dest`, and what `dest` held before is left as it was.
Status extract_runtime_bundle(const std::filesystem::path& archive, const std::filesystem::path& dest,
                              std::string_view server_name, const BundleLimits& limits = {});

}  // namespace quorel::runtime
