#include "attachments/image_header.hpp"

#include <algorithm>

namespace quorel::attachments {
namespace {

std::uint32_t byte_at(std::string_view b, std::size_t i) { return static_cast<unsigned char>(b[i]); }
std::uint32_t be16(std::string_view b, std::size_t i) { return byte_at(b, i) << 8 | byte_at(b, i + 1); }
std::uint32_t le16(std::string_view b, std::size_t i) { return byte_at(b, i) | byte_at(b, i + 1) << 8; }
std::uint32_t be32(std::string_view b, std::size_t i) { return be16(b, i) << 16 | be16(b, i + 2); }
std::uint32_t le24(std::string_view b, std::size_t i) { return le16(b, i) | byte_at(b, i + 2) << 16; }
std::uint64_t area(std::uint64_t w, std::uint64_t h) { return w * h; }

std::optional<std::uint64_t> png(std::string_view b) {
  if (b.size() < 24 || b.substr(12, 4) != "IHDR") return std::nullopt;
  return area(be32(b, 16), be32(b, 20));
}

// Skips a run of data sub-blocks (each a length byte and that many bytes, ended by a zero).
std::size_t after_sub_blocks(std::string_view b, std::size_t i) {
  while (i < b.size()) {
    std::size_t n = byte_at(b, i);
    i += 1 + n;
    if (n == 0) break;
  }
  return i;
}

std::size_t colour_table_bytes(std::uint32_t flags) { return flags & 0x80 ? 3u * (2u << (flags & 7)) : 0; }

// The logical screen, grown by any frame that reaches beyond it (decoders grow their canvas).
std::optional<std::uint64_t> gif(std::string_view b) {
  if (b.size() < 13) return std::nullopt;
  std::uint64_t width = le16(b, 6), height = le16(b, 8);
  std::size_t i = 13 + colour_table_bytes(byte_at(b, 10));
  while (i < b.size()) {
    std::uint32_t block = byte_at(b, i);
    if (block == 0x21) {  // extension: label, then sub-blocks
      i = after_sub_blocks(b, i + 2);
    } else if (block == 0x2C && i + 10 <= b.size()) {  // frame descriptor
      width = std::max<std::uint64_t>(width, le16(b, i + 1) + le16(b, i + 5));
      height = std::max<std::uint64_t>(height, le16(b, i + 3) + le16(b, i + 7));
      i = after_sub_blocks(b, i + 10 + colour_table_bytes(byte_at(b, i + 9)) + 1);
    } else {
      break;  // the trailer, or bytes no decoder reads further
    }
  }
  return area(width, height);
}

// The first start-of-frame marker (SOF0 to SOF15 but DHT, JPG and DAC) holds the size.
std::optional<std::uint64_t> jpeg(std::string_view b) {
  std::size_t i = 2;
  while (i + 4 <= b.size()) {
    if (byte_at(b, i) != 0xFF) return std::nullopt;
    std::uint32_t marker = byte_at(b, i + 1);
    if (marker == 0xFF) {
      ++i;  // fill byte
      continue;
    }
    if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
      i += 2;
      continue;
    }
    std::uint32_t length = be16(b, i + 2);
    bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (i + 9 > b.size()) return std::nullopt;
      return area(be16(b, i + 7), be16(b, i + 5));
    }
    if (marker == 0xDA || length < 2) return std::nullopt;  // image data before any frame
    i += 2 + length;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> webp(std::string_view b) {
  if (b.size() < 30) return std::nullopt;
  std::string_view chunk = b.substr(12, 4);
  if (chunk == "VP8X") return area(le24(b, 24) + 1, le24(b, 27) + 1);
  if (chunk == "VP8 ") return area(le16(b, 26) & 0x3FFF, le16(b, 28) & 0x3FFF);
  if (chunk == "VP8L") {
    std::uint32_t bits = byte_at(b, 21) | byte_at(b, 22) << 8 | byte_at(b, 23) << 16 | byte_at(b, 24) << 24;
    return area((bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1);
  }
  return std::nullopt;
}

// Every image spatial extent ("ispe") property: the picture, its tiles and its thumbnails.
// Read in the first mebibyte, where the metadata of a camera's file stands.
std::optional<std::uint64_t> heif(std::string_view b) {
  b = b.substr(0, 1u << 20);
  std::optional<std::uint64_t> largest;
  for (std::size_t at = b.find("ispe"); at != std::string_view::npos && at + 16 <= b.size(); at = b.find("ispe", at + 4))
    largest = std::max(largest.value_or(0), area(be32(b, at + 8), be32(b, at + 12)));
  return largest;
}

}  // namespace

std::optional<std::uint64_t> announced_pixels(std::string_view b) {
  if (b.starts_with("\x89PNG\r\n\x1a\n")) return png(b);
  if (b.starts_with("GIF87a") || b.starts_with("GIF89a")) return gif(b);
  if (b.starts_with("\xFF\xD8")) return jpeg(b);
  if (b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP") return webp(b);
  if (b.size() >= 12 && b.substr(4, 4) == "ftyp") return heif(b);
  return std::nullopt;
}

}  // namespace quorel::attachments
