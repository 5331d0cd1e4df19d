// Image attachments: a bounded JPEG copy of the user's picture in the attachments folder for
// vision models, and stored copies served back to the page as data URLs. Blocking (the
// conversion runs in a helper process for this call); safe from any thread: every file name
// holds a fresh UUID.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace quorel::attachments {

inline constexpr std::uint64_t image_max_bytes = 25ull * 1024 * 1024;
// A picture whose header announces more pixels is refused before it is decoded.
inline constexpr std::uint64_t image_max_pixels = 250'000'000;
// A stored image above this size is converted again before it is served.
inline constexpr std::uint64_t served_image_plain_max_bytes = 3'500'000;

struct AttachmentImage {
  std::string name;  // display name of the user's file
  std::string mime;  // always "image/jpeg"
  std::string path;  // the stored copy: "<attachments folder>/<uuid>.jpg"
  std::string data_url;
};

// The JPEG bytes of an image for vision models, made by the helper process (media_helper.hpp)
// through a short-lived "vision-<uuid>.jpg" in the attachments folder that is always deleted.
// Errors: the folder's, "chemin image invalide", "chemin temporaire invalide", "image trop
// grande (max 250 mégapixels)" from the header alone, the converter's, "préparation image
// impossible" when the helper crashes or outlives its time, a read error's, "conversion image
// vide".
Result<std::string> to_vision_jpeg(const std::filesystem::path& source_path, std::string_view source_bytes);

// The path gate, the 7 image types ("type d'image non autorisé"), 25 MiB ("image trop
// volumineuse (max 25 Mo)"), the conversion, then the stored copy.
Result<AttachmentImage> ingest_image(const std::string& path);

// A stored copy as "data:<mime>;base64,…". Only files inside the attachments folder are
// served ("accès image non autorisé"); "image introuvable", "type d'image non autorisé",
// "image trop volumineuse"; above 3,500,000 bytes it is converted again first.
Result<std::string> read_image_data_url(const std::string& path);

}  // namespace quorel::attachments
