// The embedded asset table: lookup, per-request decompression and MIME types.
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include "app/assets.hpp"
#include "app/context.hpp"

namespace quorel {
namespace {

// `size` goes in as the buffer's capacity and comes back as the compressed length, hence the
// resize.
std::string brotli(const std::string& plain) {
  std::size_t size = BrotliEncoderMaxCompressedSize(plain.size());
  std::string out(size, '\0');
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                        reinterpret_cast<const uint8_t*>(plain.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

TEST(AssetsTest, LookupAndDecompression) {
  const std::string page = "<!doctype html><div id=\"root\"></div>", style = "body{margin:0}";
  const std::string page_br = brotli(page), style_br = brotli(style);
  const EmbeddedAsset table[] = {
      {"/index.html", "text/html", page_br, page.size()},
      {"/assets/index-abc.css", "text/css", style_br, style.size()},
  };
  // Comparing addresses shows that the lookup returns the table's own row; "/" stands for the
  // index page.
  ASSERT_EQ(find_asset(table, "/"), &table[0]);
  ASSERT_EQ(find_asset(table, "/index.html"), &table[0]);
  EXPECT_EQ(decompress_asset(table[0]).value(), page);
  EXPECT_EQ(decompress_asset(table[1]).value(), style);
  // Paths must match exactly: another case, a trailing slash, a parent step or a bare folder finds
  // nothing.
  for (const char* missing : {"/Index.html", "/assets/index-abc.css/", "/../index.html", "/assets/", "/nope.js"})
    EXPECT_EQ(find_asset(table, missing), nullptr) << missing;

  // The stated size, 10, is also the length of these raw bytes, so a size check alone would accept
  // them; the failure has to come from decoding.
  const EmbeddedAsset corrupt{"/x.js", "text/javascript", "not brotli", 10};
  EXPECT_FALSE(decompress_asset(corrupt));
}

TEST(AssetsTest, MimeTypes) {
  EXPECT_EQ(mime_type_for("/index.html"), "text/html");
  EXPECT_EQ(mime_type_for("/assets/index-1.css"), "text/css");
  EXPECT_EQ(mime_type_for("/assets/index-1.js"), "text/javascript");
  EXPECT_EQ(mime_type_for("/logo.png"), "image/png");
  // Here the result is the generic binary type, with no more specific one.
  EXPECT_EQ(mime_type_for("/data.bin"), "application/octet-stream");
}

TEST(AssetsTest, ContextCarriesTheWindowAndPolicy) {
  AppContext c = build_app_context({});
  // The version text and its three parsed parts are checked separately, so a version change
  // touches all four lines.
  EXPECT_EQ(c.version, "0.2.2");
  EXPECT_EQ(c.semver.major, 0);
  EXPECT_EQ(c.semver.minor, 2);
  EXPECT_EQ(c.semver.patch, 2);
  EXPECT_EQ(c.identifier, "com.quorel.app");
  EXPECT_EQ(c.window.label, "main");
  EXPECT_EQ(c.window.title, "Quorel");
  EXPECT_EQ(c.window.width, 1180);
  EXPECT_EQ(c.window.height, 760);
  EXPECT_EQ(c.window.min_width, 640);
  EXPECT_EQ(c.window.min_height, 480);
  EXPECT_FALSE(c.window.centered);
  // Four bytes per pixel make 4096 bytes 1024 pixels, as in a 32 by 32 icon.
  EXPECT_EQ(c.window_icon_rgba.size(), 4096u);
  // The page fetches nothing itself: no loopback server, no remote host.
  EXPECT_TRUE(c.content_security_policy.starts_with("default-src 'self'; connect-src 'self'; img-src "));
  for (const char* directive : {"; img-src 'self' data: blob:; ", "; style-src 'self' 'unsafe-inline' https://",
                                "; font-src 'self' https://"})
    EXPECT_NE(c.content_security_policy.find(directive), std::string::npos) << directive;
  // Matching to the very end shows that scripts get 'self' and nothing more, with no inline
  // source.
  EXPECT_TRUE(c.content_security_policy.ends_with(" data:; script-src 'self'"));
  // A grant joins a window label and a command: the same window fails for another command, and
  // another window fails for the same command.
  EXPECT_TRUE(is_granted(c, "main", "dialog.open"));
  EXPECT_FALSE(is_granted(c, "main", "clipboard.readText"));
  EXPECT_FALSE(is_granted(c, "other", "dialog.open"));
}

}  // namespace
}  // namespace quorel
