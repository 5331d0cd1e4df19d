/*
 * Encodes pictures in memory with libvips and measures JPEGs. make_image chains libvips
 * operations, which hold their own references to their inputs, so the code drops its reference
 * once the next image exists; pixels are computed when the encoder asks for them. png_of_size pads
 * such a picture at the chunk level, and inspect_jpeg goes the other way, from bytes to figures.
 */
#include "support/image_fixtures.hpp"

#include <vips/vips.h>
#include <zlib.h>

#include <stdexcept>

namespace quorel::testing {
namespace {

// The static runs VIPS_INIT once per process and keeps the outcome, so after a failed start every
// later call throws as well.
void ensure_vips() {
  static const bool ready = VIPS_INIT("quorel-tests") == 0;
  if (!ready) throw std::runtime_error("vips init");
}

// libvips allocates the buffer through GLib, so g_free releases it once the bytes are copied.
std::string take(void* buffer, std::size_t length) {
  std::string out(static_cast<const char*>(buffer), length);
  g_free(buffer);
  return out;
}

// Most significant byte first, as PNG stores its integers: 258 becomes 00 00 01 02.
void put32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

}  // namespace

std::string make_image(const ImageSpec& spec) {
  ensure_vips();
  VipsImage* image = nullptr;
  if (spec.noise) {
    if (vips_gaussnoise(&image, spec.width, spec.height, "mean", 128.0, "sigma", 60.0, nullptr)) throw std::runtime_error("noise");
  } else {
    // A horizontal ramp: the left column dark, the right one light.
    if (vips_xyz(&image, spec.width, spec.height, nullptr)) throw std::runtime_error("xyz");
    VipsImage* x = nullptr;
    vips_extract_band(image, &x, 0, nullptr);
    g_object_unref(image);
    image = x;
    VipsImage* scaled = nullptr;
    // Stretches x to 0..255: at width 64 the last column becomes 63 * 255 / 63 = 255. The max
    // keeps a width of 1 from dividing by zero.
    vips_linear1(image, &scaled, 255.0 / std::max(1, spec.width - 1), 0.0, nullptr);
    g_object_unref(image);
    image = scaled;
  }
  VipsImage* bytes = nullptr;
  // Noise with sigma 60 around 128 strays outside 0..255; the cast clips it.
  vips_cast_uchar(image, &bytes, nullptr);
  g_object_unref(image);
  VipsImage* bands[] = {bytes, bytes, bytes, bytes};
  VipsImage* colour = nullptr;
  vips_bandjoin(bands, &colour, 3, nullptr);
  image = colour;
  if (spec.alpha) {
    VipsImage* with_alpha = nullptr;
    vips_bandjoin_const1(image, &with_alpha, 0.0, nullptr);  // alpha 0: fully transparent
    g_object_unref(image);
    image = with_alpha;
  }
  g_object_unref(bytes);
  image->Type = VIPS_INTERPRETATION_sRGB;
  if (spec.orientation) vips_image_set_int(image, "orientation", spec.orientation);

  void* buffer = nullptr;
  std::size_t length = 0;
  int rc = 0;
  switch (spec.format) {
    case ImageFormat::png: rc = vips_pngsave_buffer(image, &buffer, &length, nullptr); break;
    case ImageFormat::jpeg: rc = vips_jpegsave_buffer(image, &buffer, &length, "Q", 90, nullptr); break;
    case ImageFormat::gif: rc = vips_gifsave_buffer(image, &buffer, &length, nullptr); break;
    case ImageFormat::webp: rc = vips_webpsave_buffer(image, &buffer, &length, nullptr); break;
    case ImageFormat::heic:
      rc = vips_heifsave_buffer(image, &buffer, &length, "compression", VIPS_FOREIGN_HEIF_COMPRESSION_HEVC, nullptr);
      break;
    case ImageFormat::tiff: rc = vips_tiffsave_buffer(image, &buffer, &length, nullptr); break;
  }
  g_object_unref(image);
  if (rc) throw std::runtime_error(vips_error_buffer());
  return take(buffer, length);
}

std::string png_of_size(std::size_t size) {
  std::string png = make_image({.format = ImageFormat::png, .width = 16, .height = 16});
  // Chunks: length, type, data, CRC over type and data. Insert before IEND (the last 12 bytes).
  const std::size_t overhead = 12;
  if (size < png.size() + overhead) throw std::runtime_error("png_of_size: too small");
  // With a 100-byte picture and size 612, the data takes 500 bytes and the chunk 512, which adds
  // up to 612.
  const std::size_t data_len = size - png.size() - overhead;
  std::string chunk;
  put32(chunk, static_cast<std::uint32_t>(data_len));
  std::string body = "quRl" + std::string(data_len, 'p');
  chunk += body;
  put32(chunk, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
  png.insert(png.size() - 12, chunk);
  return png;
}

DecodedImage inspect_jpeg(const std::string& bytes) {
  ensure_vips();
  DecodedImage out;
  VipsImage* image = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr);
  if (!image) {
    vips_error_clear();
    return out;
  }
  const char* loader = nullptr;
  // Other formats open above too, so the loader's name tells a JPEG from, say, a PNG, which keeps
  // width 0.
  if (vips_image_get_string(image, "vips-loader", &loader) == 0 && std::string(loader) == "jpegload_buffer") {
    out.width = image->Xsize;
    out.height = image->Ysize;
    out.bands = image->Bands;
    out.has_exif = vips_image_get_typeof(image, "exif-data") != 0;
    double mean = 0;
    vips_avg(image, &mean, nullptr);
    out.mean = mean;
  }
  // make_image throws the text of this shared error buffer, so messages from here must not stay in
  // it.
  vips_error_clear();
  g_object_unref(image);
  return out;
}

}  // namespace quorel::testing
