// Test fixtures: images encoded at test time with libvips, and a look at a JPEG's pixels.
#pragma once
#include <string>

namespace quorel::testing {

enum class ImageFormat { png, jpeg, gif, webp, heic, tiff };

struct ImageSpec {
  ImageFormat format = ImageFormat::png;
  int width = 64;
  int height = 32;
  bool alpha = false;     // a fully transparent picture (PNG, WebP)
  int orientation = 0;    // EXIF orientation written into a JPEG (0: none)
  bool noise = false;     // random pixels, so the file barely compresses
};

std::string make_image(const ImageSpec& spec);

// A PNG of exactly `size` bytes: a valid picture padded with a private ancillary chunk.
std::string png_of_size(std::size_t size);

struct DecodedImage {
  int width = 0, height = 0, bands = 0;
  bool has_exif = false;
  double mean = 0;  // average over every band, 0-255
};

// Decodes a JPEG; width 0 when it is not one.
DecodedImage inspect_jpeg(const std::string& bytes);

}  // namespace quorel::testing
