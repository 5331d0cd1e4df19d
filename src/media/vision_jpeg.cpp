// Vision JPEGs with libvips, in process. Only five decoders may run: libvips would otherwise
// pick any loader it has (PDF, SVG, TIFF, ImageMagick…) by sniffing the bytes.
#include <vips/vips.h>

#include <memory>

#include "media/media_module.hpp"

namespace {

constexpr int longest_side = 1280;
constexpr int jpeg_quality = 70;
constexpr const char* allowed_loaders[] = {"VipsForeignLoadJpeg", "VipsForeignLoadPng", "VipsForeignLoadNsgif",
                                           "VipsForeignLoadWebp", "VipsForeignLoadHeif"};

void drop_log(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

bool vips_ready() {
  static const bool ready = [] {
    if (VIPS_INIT("quorel") != 0) return false;
    g_log_set_handler("VIPS", static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK), drop_log, nullptr);
    vips_operation_block_set("VipsForeignLoad", TRUE);
    for (const char* loader : allowed_loaders) vips_operation_block_set(loader, FALSE);
    vips_cache_set_max(0);  // keep no decoded image of the user's once a call ends
    return true;
  }();
  return ready;
}

struct Unref {
  void operator()(VipsImage* image) const { g_object_unref(image); }
};
using Image = std::unique_ptr<VipsImage, Unref>;

// Replaces `image` with the result of one operation; false when it failed.
template <class Op>
bool step(Image& image, Op op) {
  VipsImage* out = nullptr;
  if (op(image.get(), &out) != 0) return false;
  image.reset(out);
  return true;
}

}  // namespace

extern "C" int quorel_media_vision_jpeg(const char* bytes, std::size_t size, const char* output) {
  if (!vips_ready()) return -1;
  VipsImage* decoded = nullptr;
  // Shrinks on load where the format allows it and turns the picture upright by its EXIF
  // orientation; a truncated file is an error, not a half-grey picture.
  if (vips_thumbnail_buffer(const_cast<char*>(bytes), size, &decoded, longest_side, "height", longest_side, "size",
                            VIPS_SIZE_DOWN, "option_string", "fail_on=truncated", nullptr) != 0) {
    vips_error_clear();
    return -1;
  }
  Image image(decoded);
  bool ok = step(image, [](VipsImage* in, VipsImage** out) {
    return vips_colourspace(in, out, VIPS_INTERPRETATION_sRGB, nullptr);
  });
  if (ok && vips_image_hasalpha(image.get())) {
    ok = step(image, [](VipsImage* in, VipsImage** out) {
      double white[] = {255, 255, 255};
      VipsArrayDouble* background = vips_array_double_new(white, 3);
      int rc = vips_flatten(in, out, "background", background, nullptr);
      vips_area_unref(VIPS_AREA(background));
      return rc;
    });
  }
  ok = ok && vips_jpegsave(image.get(), output, "Q", jpeg_quality, "strip", TRUE, nullptr) == 0;
  if (!ok) {
    vips_error_clear();
    return -1;
  }
  return 0;
}
