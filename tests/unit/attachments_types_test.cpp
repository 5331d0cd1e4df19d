/*
 * Table tests for the rules that sort files by name alone; none of the paths has to exist.
 * extension_of takes the extension from the final path component, the type predicates decide
 * whether it counts as text, image or neither, and image_mime maps an image extension to its MIME
 * type.
 */
#include <gtest/gtest.h>

#include "attachments/types.hpp"

namespace quorel::attachments {
namespace {

struct ExtensionCase {
  const char* path;
  // No value means the name has no extension; an empty string means it ends in a dot. The two must
  // stay distinct.
  std::optional<std::string> extension;
};

TEST(AttachmentTypes, ExtensionIsTheTextAfterTheLastDotOfTheFinalComponent) {
  // A dot in first position gives no extension, so .env has none, but in ..hidden the last dot is
  // the second character and counts. Letter case is kept, so TXT stays TXT, and a dot in a folder
  // name such as a.dir is ignored.
  const ExtensionCase cases[] = {
      {"/a/notes.TXT", "TXT"},
      {"/a/archive.tar.gz", "gz"},
      {"/a/.env", std::nullopt},
      {"/a/app.env", "env"},
      {"/a/Makefile", std::nullopt},
      {"/a/name.", ""},
      {"/a.dir/noext", std::nullopt},
      {"/a/..hidden", "hidden"},
      {"rel/file.md", "md"},
      {"/a/bad.\xFF\xFE", std::nullopt},  // not UTF-8: none
      {"/a/caf\xC3\xA9.\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(extension_of(c.path), c.extension) << c.path;
}

TEST(AttachmentTypes, TextImageAndCandidateTypes) {
  struct Case {
    const char* path;
    bool text, image;
  };
  const Case cases[] = {
      {"/a/notes.TXT", true, false}, {"/a/.env", false, false},     {"/a/app.env", true, false},
      {"/a/r.docx", true, false},    {"/a/r.PDF", true, false},     {"/a/k.pem", false, false},
      {"/a/s.markdown", true, false}, {"/a/x.jsonl", true, false},  {"/a/p.Png", false, true},
      {"/a/p.jpeg", false, true},    {"/a/p.HEIC", false, true},    {"/a/p.heif", false, true},
      {"/a/p.bmp", false, false},    {"/a/p.svg", false, false},    {"/a/name.", false, false},
      {"/a/doc", false, false},      {"/a/x.swift", true, false},   {"/a/x.cfg", true, false},
  };
  // The predicates ignore case, unlike extension_of. A source candidate is exactly the union of
  // the two other sets, so a type added to either must show up there too.
  for (const auto& c : cases) {
    EXPECT_EQ(is_allowed(c.path), c.text) << c.path;
    EXPECT_EQ(is_image_path(c.path), c.image) << c.path;
    EXPECT_EQ(is_source_candidate(c.path), c.text || c.image) << c.path;
  }
}

TEST(AttachmentTypes, ImageMimeTable) {
  const std::pair<const char*, const char*> cases[] = {
      {"png", "image/png"},   {"jpg", "image/jpeg"},  {"jpeg", "image/jpeg"}, {"gif", "image/gif"},
      {"webp", "image/webp"}, {"heic", "image/heic"}, {"heif", "image/heic"}, {"bmp", "application/octet-stream"},
      {"PNG", "application/octet-stream"},  // callers pass the lowered extension
  };
  // Unknown extensions fall back to the generic binary type instead of failing.
  for (auto [ext, mime] : cases) EXPECT_EQ(image_mime(ext), mime) << ext;
}

}  // namespace
}  // namespace quorel::attachments
