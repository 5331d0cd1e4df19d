// The picture size an image file announces in its header, read without decoding anything, so
// that a small file claiming a huge picture is refused before a decoder allocates for it.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace quorel::attachments {

// Width times height as the header of a PNG, GIF, JPEG, WebP or HEIF file announces it (for
// HEIF the largest picture it describes); nullopt when the bytes hold no such header.
std::optional<std::uint64_t> announced_pixels(std::string_view bytes);

}  // namespace quorel::attachments
