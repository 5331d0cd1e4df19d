/*
 * Finds a page file by exact request path in the compiled-in table, unpacks its brotli bytes into
 * a string, and derives a MIME type from a path's suffix.
 */
#include "app/assets.hpp"

#include <brotli/decode.h>

namespace quorel {

const EmbeddedAsset* find_asset(AssetTable table, std::string_view path) {
  if (path.empty() || path == "/") path = "/index.html";
  for (const auto& asset : table)
    if (asset.path == path) return &asset;
  return nullptr;
}

Result<std::string> decompress_asset(const EmbeddedAsset& asset) {
  std::string out(asset.plain_size, '\0');
  // Goes in as the buffer's capacity and comes back as the number of bytes written, so a short
  // output is caught below as well as a failed decode.
  std::size_t size = out.size();
  auto rc = BrotliDecoderDecompress(asset.brotli.size(), reinterpret_cast<const uint8_t*>(asset.brotli.data()),
                                    &size, reinterpret_cast<uint8_t*>(out.data()));
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || size != asset.plain_size) return fail("ressource corrompue");
  return out;
}

std::string_view mime_type_for(std::string_view path) {
  // Suffixes match case-sensitively, so "/a.PNG" falls through to the generic binary type.
  auto ends = [&](std::string_view ext) { return path.ends_with(ext); };
  if (ends(".html")) return "text/html";
  if (ends(".css")) return "text/css";
  if (ends(".js") || ends(".mjs")) return "text/javascript";
  if (ends(".png")) return "image/png";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".ico")) return "image/x-icon";
  if (ends(".json")) return "application/json";
  if (ends(".woff2")) return "font/woff2";
  return "application/octet-stream";
}

}  // namespace quorel
