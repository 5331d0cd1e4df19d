// The page's files, compiled into the executable brotli-compressed and decompressed per request.
#pragma once
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace quorel {

struct EmbeddedAsset {
  std::string_view path;  // the request path, "/index.html"
  std::string_view mime;
  std::string_view brotli;
  std::size_t plain_size;
};

using AssetTable = std::span<const EmbeddedAsset>;

// The generated table of the page build (linked into the app only).
AssetTable embedded_assets();

// The asset a request path names ("/" is the page); nullptr when the table has none.
const EmbeddedAsset* find_asset(AssetTable table, std::string_view request_path);

Result<std::string> decompress_asset(const EmbeddedAsset& asset);

std::string_view mime_type_for(std::string_view path);

}  // namespace quorel
