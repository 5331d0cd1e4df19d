// Vision JPEGs with libvips, through the media module (src/media/vision_jpeg.cpp).
#include <format>

#include "media/media_module.hpp"
#include "platform/media.hpp"
#include "platform/platform.hpp"

namespace quorel::platform {

// The source path goes unused here: the module converts the bytes already in memory.
Status write_vision_jpeg(const std::filesystem::path&, std::string_view source_bytes,
                         const std::filesystem::path& output) {
  auto entry = media_entry("quorel_media_vision_jpeg");
  if (!entry) return fail(std::format("préparation image impossible ({})", entry.error()));
  // The lookup yields an untyped address, so this cast must match the signature the module was
  // built with; neither compiler nor loader would notice a difference.
  auto convert = reinterpret_cast<media::VisionJpegFn>(*entry);
  if (convert(source_bytes.data(), source_bytes.size(), output.c_str()) != 0) return fail("préparation image impossible");
  return {};
}

}  // namespace quorel::platform
