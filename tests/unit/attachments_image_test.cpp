/*
 * These tests drive image intake and serving end to end on real files. Each source is written to a
 * user folder and passed to ingest_image, which goes through the helper program and stores a JPEG
 * under the attachments folder; read_image_data_url then serves from that folder. The fixture
 * points both the data folder and the helper at per-test values, so a call made outside it would
 * lack them. Refusals are compared by their exact user-facing text, and many tests finish by
 * checking that no conversion output stayed behind.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "attachments/helper_child.hpp"
#include "attachments/image.hpp"
#include "attachments/image_header.hpp"
#include "support/image_fixtures.hpp"
#include "support/pdf_writer.hpp"
#include "support/temp_dir.hpp"
#include "util/random.hpp"

namespace quorel::attachments {
namespace {

namespace fs = std::filesystem;
using testing::ImageFormat;
using testing::inspect_jpeg;
using testing::make_image;

// Stream-buffer iterators copy raw bytes without skipping white space. A file that cannot be
// opened yields an empty string, which the comparisons on its content then reject.
std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A success turns into a text that matches no expected error, so a refusal test that unexpectedly
// succeeds fails with a readable message instead of reading the error of a successful result.
template <class T>
std::string error_of(const Result<T>& r) {
  return r ? std::string("(success)") : r.error();
}

class AttachmentImages : public ::testing::Test {
 protected:
  // Images are prepared by the built application's helper.
  void SetUp() override { set_helper_program(QUOREL_BINARY); }
  // The helper setting outlives the fixture object, so it is cleared here. This also covers a test
  // that swapped in a script and left early through a failed ASSERT.
  void TearDown() override { set_helper_program({}); }

  // Must stay declared before xdg, whose initializer reads this path. Members are destroyed in
  // reverse order, so xdg goes before the folder does.
  testing::TempDir data;
  testing::TempDir user;
  testing::ScopedEnv xdg{"XDG_DATA_HOME", data.path().string()};

  // Canonical because the stored path is compared for equality: a temp folder reached through a
  // symbolic link would otherwise differ in spelling. It does not require the Quorel folder to
  // exist yet, only the data folder.
  fs::path attachments() const { return fs::canonical(data.path()) / "Quorel" / "attachments"; }

  fs::path user_file(const std::string& name, const std::string& bytes) {
    fs::path p = fs::canonical(user.path()) / name;
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the path is returned. Writing the same name again replaces the earlier content.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }

  // Nothing but stored copies: every conversion output was deleted.
  void expect_no_conversion_leftovers() {
    // A test whose images were all refused may never have created the folder, and
    // directory_iterator would throw on a missing one.
    if (!fs::exists(attachments())) return;
    for (const auto& e : fs::directory_iterator(attachments()))
      EXPECT_FALSE(e.path().filename().string().starts_with("vision-")) << e.path();
  }
};

TEST_F(AttachmentImages, EveryFormatBecomesABoundedJpeg) {
  struct Case {
    const char* name;
    testing::ImageSpec spec;
    int width, height;
  };
  // The longer side is capped at 1280 and the other follows in proportion: 1400 x 1300 gives 1300
  // * 1280 / 1400 = 1188.6, rounded to 1189, and 300 x 2000 gives 300 * 0.64 = 192. Orientation 6
  // is a quarter turn, so 200 x 100 comes out as 100 x 200. The mixed-case extensions check that
  // the type test ignores case.
  const Case cases[] = {
      {"Photo.PNG", {.format = ImageFormat::png, .width = 1400, .height = 1300, .noise = true}, 1280, 1189},
      {"upright.jpg", {.format = ImageFormat::jpeg, .width = 200, .height = 100, .orientation = 6}, 100, 200},
      {"anim.gif", {.format = ImageFormat::gif, .width = 300, .height = 2000}, 192, 1280},
      {"clear.webp", {.format = ImageFormat::webp, .width = 50, .height = 40, .alpha = true}, 50, 40},
      {"phone.HEIC", {.format = ImageFormat::heic, .width = 2000, .height = 1000}, 1280, 640},
      {"small.jpeg", {.format = ImageFormat::jpeg, .width = 64, .height = 32}, 64, 32},  // never enlarged
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path source = user_file(c.name, make_image(c.spec));
    auto image = ingest_image(source.string());
    ASSERT_TRUE(image.has_value()) << image.error();
    EXPECT_EQ(image->name, c.name);
    EXPECT_EQ(image->mime, "image/jpeg");
    const fs::path stored = image->path;
    EXPECT_EQ(stored.parent_path(), attachments());
    // 36 characters plus the four of ".jpg": the name on disk is generated, while the user's own
    // name survives only in image->name.
    EXPECT_EQ(stored.filename().string().size(), 36u + 4u);
    EXPECT_EQ(stored.extension(), ".jpg");
    const std::string jpeg = read_bytes(stored);
    // The URL must encode exactly the bytes that were stored, so what is shown and what is kept
    // cannot differ.
    EXPECT_EQ(image->data_url, "data:image/jpeg;base64," + base64_encode(jpeg));
    auto seen = inspect_jpeg(jpeg);
    EXPECT_EQ(seen.width, c.width);
    EXPECT_EQ(seen.height, c.height);
    EXPECT_FALSE(seen.has_exif);  // metadata dropped, orientation already applied
    EXPECT_EQ(seen.bands, 3);
    if (c.spec.alpha) {
      // White is 255, so a mean above 250 leaves room for JPEG rounding but not for transparent
      // pixels flattened onto black.
      EXPECT_GT(seen.mean, 250.0);  // transparent pixels over white
    }
  }
  expect_no_conversion_leftovers();
}

TEST_F(AttachmentImages, SourceSizeLimitIsExactlyTwentyFiveMebibytes) {
  // 25 * 1024 * 1024 bytes. The limit is inclusive: this size passes and one more byte is refused.
  constexpr std::size_t limit = 26'214'400;
  auto exact = ingest_image(user_file("exact.png", testing::png_of_size(limit)).string());
  EXPECT_TRUE(exact.has_value()) << exact.error();
  EXPECT_EQ(error_of(ingest_image(user_file("over.png", testing::png_of_size(limit + 1)).string())),
            "image trop volumineuse (max 25 Mo)");
}

TEST_F(AttachmentImages, RefusedTypesAndDisguisedFiles) {
  // Each of these three fails at a different check. The bmp file exists but has a refused
  // extension, none.png has an accepted extension but no file, and the empty path is rejected as a
  // path.
  EXPECT_EQ(error_of(ingest_image(user_file("pic.bmp", "BM").string())), "type d'image non autorisé");
  EXPECT_EQ(error_of(ingest_image((user.path() / "none.png").string())), "fichier introuvable");
  EXPECT_EQ(error_of(ingest_image("")), "chemin invalide");
  // Only the five image decoders run: other formats behind an image name are refused.
  const std::pair<const char*, std::string> disguised[] = {
      {"svg.png", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><rect width=\"10\" height=\"10\"/></svg>"},
      {"doc.png", testing::make_pdf({{"hello"}})},
      {"scan.jpg", make_image({.format = ImageFormat::tiff})},
      {"cut.png", make_image({.format = ImageFormat::png, .width = 300, .height = 300, .noise = true}).substr(0, 4000)},
      {"empty.gif", ""},
  };
  for (const auto& [name, bytes] : disguised)
    EXPECT_EQ(error_of(ingest_image(user_file(name, bytes).string())), "préparation image impossible") << name;
  expect_no_conversion_leftovers();
}

// Every decoder's header tells the size before anything is decoded.
TEST_F(AttachmentImages, HeadersAnnounceThePictureSize) {
  for (auto format : {ImageFormat::png, ImageFormat::jpeg, ImageFormat::gif, ImageFormat::webp, ImageFormat::heic}) {
    for (bool alpha : {false, true}) {
      // Transparency is tried for PNG and WebP only, which makes seven combinations: five opaque
      // and two with alpha.
      if (alpha && format != ImageFormat::png && format != ImageFormat::webp) continue;
      // The result is a pixel count, not a pair of sides: 321 * 123 = 39,483, or 322 * 124 =
      // 39,928 for the padded HEIC.
      auto pixels = announced_pixels(make_image({.format = format, .width = 321, .height = 123, .alpha = alpha}));
      ASSERT_TRUE(pixels) << static_cast<int>(format);
      // HEIF's coded picture is padded to the codec's even sizes.
      std::uint64_t coded = format == ImageFormat::heic ? 322 * 124 : 321 * 123;
      EXPECT_EQ(*pixels, coded) << static_cast<int>(format) << " alpha " << alpha;
    }
  }
  // Unrecognised or empty input gives no value rather than zero, so callers can tell "unknown"
  // from a size.
  EXPECT_EQ(announced_pixels("BM not an image"), std::nullopt);
  EXPECT_EQ(announced_pixels(""), std::nullopt);
}

// A few bytes claiming a huge picture are refused from their header, before any decoder
// allocates for it (a 55-byte GIF of 65,535 x 65,535 took the app to 17 GB).
TEST_F(AttachmentImages, HugePicturesAreRefusedFromTheirHeader) {
  // The explicit lengths keep the zero bytes, which would end a plain C string. The three pieces
  // make 13 + 6 + 17 = 36 bytes, and the resize below pads them to 55.
  std::string gif = std::string("GIF89a\xff\xff\xff\xff\x80\x00\x00", 13) + std::string(6, '\0') +
                    std::string("\x2c\0\0\0\0\xff\xff\xff\xff\0\x02\x02\x44\x01\0\x3b", 17);
  gif.resize(55, '\0');
  std::string png = make_image({.format = ImageFormat::png, .width = 8, .height = 8});
  // In a PNG the 8-byte signature and the 8 bytes of chunk length and type precede the width and
  // height, hence offset 16. 40,000 * 40,000 is 1.6 billion pixels against a bound of 250 million.
  png.replace(16, 8, std::string("\0\0\x9c\x40\0\0\x9c\x40", 8));  // 40,000 x 40,000
  // A small screen with one frame far beyond it: decoders grow their canvas to the frame.
  std::string framed = make_image({.format = ImageFormat::gif, .width = 8, .height = 8});
  // Inserted ahead of the last byte, the GIF trailer, so the extra frame still belongs to the
  // image stream. The screen size stays 8 x 8, so only looking at the frames reveals the huge one.
  framed.insert(framed.size() - 1, std::string("\x2c\0\0\0\0\xff\xff\xff\xff\0\x02\x02\x44\x01\0", 16));
  for (const auto& [name, bytes] : {std::pair{"huge.gif", gif}, std::pair{"huge.png", png}, std::pair{"framed.gif", framed}}) {
    EXPECT_EQ(error_of(ingest_image(user_file(name, bytes).string())), "image trop grande (max 250 mégapixels)") << name;
  }
  // Up to the bound, a picture goes through.
  auto wide = ingest_image(user_file("wide.png", make_image({.format = ImageFormat::png, .width = 20000, .height = 20})).string());
  EXPECT_TRUE(wide) << error_of(wide);
  expect_no_conversion_leftovers();
}

// A decoder that crashes or hangs ends its helper process only: the conversion fails with its
// text and the next image is prepared as usual.
TEST_F(AttachmentImages, ACrashingDecoderIsContained) {
  const fs::path source = user_file("ok.png", make_image({}));
  // Both scripts drain their input first, so the failure comes after the image was handed over.
  // One dies by a signal and the other exits with status 1, and both must give the same text.
  for (const char* body : {"cat >/dev/null; kill -SEGV $$", "cat >/dev/null; exit 1"}) {
    const fs::path helper = user.path() / "helper.sh";
    // The stream has to be closed before the script is run, since Linux refuses to execute a file
    // that is open for writing. The second round overwrites the same script.
    std::ofstream(helper) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(helper, fs::perms::owner_all);
    set_helper_program(helper);
    EXPECT_EQ(error_of(ingest_image(source.string())), "préparation image impossible") << body;
  }
  set_helper_program(QUOREL_BINARY);
  // The same source now succeeds, which shows that the failures above came from the helper and not
  // from the picture.
  EXPECT_TRUE(ingest_image(source.string()));
  expect_no_conversion_leftovers();
}

TEST_F(AttachmentImages, SameNameTwiceIsStoredTwice) {
  const fs::path source = user_file("same.png", make_image({}));
  auto a = ingest_image(source.string());
  auto b = ingest_image(source.string());
  ASSERT_TRUE(a && b);
  // Storing the same source again makes a new file and leaves the earlier copy in place.
  EXPECT_NE(a->path, b->path);
  EXPECT_TRUE(fs::exists(a->path) && fs::exists(b->path));
}

TEST_F(AttachmentImages, ServingStaysInsideTheAttachmentsFolder) {
  // This comes first also because storing an image creates the attachments folder that the files
  // below are placed in.
  auto stored = ingest_image(user_file("p.png", make_image({})).string());
  ASSERT_TRUE(stored.has_value()) << stored.error();
  EXPECT_EQ(read_image_data_url(stored->path).value_or("(error)"), stored->data_url);

  const fs::path outside = user_file("outside.png", make_image({}));
  // The sibling's path begins with the same characters as the attachments folder, so a plain
  // string-prefix test would wrongly accept it; the check has to respect path components.
  const fs::path sibling = attachments().parent_path() / "attachments-other";
  fs::create_directories(sibling);
  std::ofstream(sibling / "x.png", std::ios::binary) << make_image({});
  fs::create_symlink(outside, attachments() / "link.png");
  std::ofstream(attachments() / "pic.bmp") << "BM";
  std::ofstream(attachments() / "noext") << "x";
  fs::create_directories(attachments() / "dir.png");

  // Location is judged before type, and links and ".." are resolved before location. A directory
  // with an image name counts as not found, and so does the empty path, which ingest_image reports
  // as "chemin invalide" instead.
  const std::pair<std::string, const char*> cases[] = {
      {outside.string(), "accès image non autorisé"},
      {(sibling / "x.png").string(), "accès image non autorisé"},
      {(attachments() / "link.png").string(), "accès image non autorisé"},  // judged by its target
      {(attachments() / ".." / "attachments-other" / "x.png").string(), "accès image non autorisé"},
      {(attachments() / "pic.bmp").string(), "type d'image non autorisé"},
      {(attachments() / "noext").string(), "type d'image non autorisé"},
      {(attachments() / "missing.png").string(), "image introuvable"},
      {(attachments() / "dir.png").string(), "image introuvable"},
      {"", "image introuvable"},
  };
  for (const auto& [path, error] : cases) EXPECT_EQ(error_of(read_image_data_url(path)), error) << path;
}

TEST_F(AttachmentImages, LargeStoredImagesAreConvertedBeforeServing) {
  fs::create_directories(attachments());
  // Files are written straight into the folder because ingest_image would store its own JPEG. Up
  // to 3,500,000 bytes the file is served unchanged, one byte more sends it through conversion to
  // JPEG, and beyond 26,214,400 bytes it is refused.
  const std::string plain = testing::png_of_size(3'500'000);
  std::ofstream(attachments() / "plain.png", std::ios::binary) << plain;
  std::ofstream(attachments() / "big.png", std::ios::binary) << testing::png_of_size(3'500'001);
  std::ofstream(attachments() / "huge.png", std::ios::binary) << testing::png_of_size(26'214'401);

  EXPECT_EQ(read_image_data_url((attachments() / "plain.png").string()).value_or("(error)"),
            "data:image/png;base64," + base64_encode(plain));
  auto big = read_image_data_url((attachments() / "big.png").string());
  ASSERT_TRUE(big.has_value()) << big.error();
  EXPECT_TRUE(big->starts_with("data:image/jpeg;base64,"));
  EXPECT_EQ(error_of(read_image_data_url((attachments() / "huge.png").string())), "image trop volumineuse");
  expect_no_conversion_leftovers();
}

TEST_F(AttachmentImages, MimeOfAServedImageFollowsItsExtension) {
  fs::create_directories(attachments());
  const std::pair<const char*, const char*> cases[] = {
      {"a.JPG", "image/jpeg"}, {"a.gif", "image/gif"}, {"a.webp", "image/webp"}, {"a.heif", "image/heic"}};
  for (auto [name, mime] : cases) {
    // The content is no image at all, so success shows that small files are served without being
    // decoded and that the type comes from the extension, compared without regard to case.
    std::ofstream(attachments() / name, std::ios::binary) << "bytes";
    EXPECT_EQ(read_image_data_url((attachments() / name).string()).value_or("(error)"),
              std::string("data:") + mime + ";base64," + base64_encode("bytes"))
        << name;
  }
}

}  // namespace
}  // namespace quorel::attachments
