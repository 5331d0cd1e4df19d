/*
 * These tests follow a text attachment from path to text. The first group feeds strings to the
 * pure steps: binary detection and decoding, line cleaning, truncation and name cleaning. The
 * second builds a small file tree and checks which paths are accepted, what read_attachment
 * returns, and how the index reader differs from it: it skips the path gate and keeps blank text.
 * Size limits are probed at the exact byte or character and one past it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "attachments/extract.hpp"
#include "attachments/path_gate.hpp"
#include "attachments/plain_text.hpp"
#include "attachments/read.hpp"
#include "attachments/user_file.hpp"
#include "support/temp_dir.hpp"
#include "util/text.hpp"

namespace quorel::attachments {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Creates the missing parent folders, so a test can name a nested path directly. The length comes
// from the string, so embedded NUL bytes reach the file.
void write_file(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// The auto parameter makes this a template, so one helper serves results holding a text, a path or
// an attachment.
std::string error_of(const auto& result) { return result ? std::string("(success)") : result.error(); }

TEST(AttachmentPlainText, NulWindowAllowsOneFiftieth) {
  struct Case {
    std::size_t size, nuls;
    bool binary;
  };
  // The window is min(size, 4096); the limit is window / 50.
  const Case cases[] = {{49, 0, false}, {49, 1, true},    {100, 2, false}, {100, 3, true},
                        {4096, 81, false}, {4096, 82, true}, {10000, 81, false}, {0, 0, false}};
  for (const auto& c : cases) {
    std::string bytes(c.size, 'a');
    // NULs go to every other index from 0. The largest case ends at index 162, so all of them lie
    // inside the window being counted.
    for (std::size_t i = 0; i < c.nuls; ++i) bytes[i * 2] = '\0';
    auto text = read_plain_text(bytes);
    if (c.binary) EXPECT_EQ(error_of(text), "fichier binaire non supporté") << c.size << "/" << c.nuls;
    else EXPECT_TRUE(text.has_value()) << c.size << "/" << c.nuls;
  }
  // NUL bytes past the window do not count.
  std::string tail(4096, 'a');
  tail += std::string(1000, '\0');
  EXPECT_TRUE(read_plain_text(tail).has_value());
}

TEST(AttachmentPlainText, InvalidUtf8BecomesOneReplacementPerMaximalSubpart) {
  // Bytes that form a valid start of a sequence are replaced together, and a byte that cannot
  // continue one starts a new replacement. F0 9F 98 is a proper start, hence one; after ED a byte
  // of A0 is not allowed, so ED, A0 and 80 each count alone. The literals are split because a hex
  // escape would otherwise swallow a following letter such as b.
  const std::pair<std::string, std::string> cases[] = {
      {"a\xFF" "b", "a\uFFFD" "b"},
      {"\xE2\x82" "x", "\uFFFD" "x"},          // a truncated three-byte sequence: one subpart
      {"\xF0\x9F\x98", "\uFFFD"},              // truncated at the end
      {"\xC0\xAF", "\uFFFD\uFFFD"},            // overlong: two subparts
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // a surrogate: three
      {"caf\xC3\xA9\r\n  ", "caf\xC3\xA9\r\n  "},  // valid text untouched, untrimmed
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(read_plain_text(in).value(), out);
}

TEST(AttachmentCleanLines, TrailingWhiteSpaceGoesLeadingAndBlankLinesStay) {
  // The CR of a CRLF goes as trailing white space, and the newline ending the text is dropped too,
  // so "one\n" gives "one". Indentation and inner blank lines survive, because they carry the
  // layout.
  const std::pair<std::string, std::string> cases[] = {
      {"a  \r\n\tb\t\n\n c\xE2\x80\x83\n", "a\n\tb\n\n c"},  // U+2003 is white space
      {"one\n", "one"},
      {"\n", ""},
      {"x\ry\n", "x\ry"},  // a lone CR inside a line stays
      {"end\r", "end"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(clean_lines(in), out);
}

TEST(AttachmentTruncate, CapsAtFiveHundredThousandCharactersWithANotice) {
  // The text takes 750,000 bytes, so a cap counted in bytes would cut it and fail this test.
  std::string exact;  // 500,000 characters, half of them two bytes long
  for (int i = 0; i < 250'000; ++i) exact += "\xC3\xA9";
  exact += std::string(250'000, 'a');
  ASSERT_EQ(text::count_chars(exact), 500'000u);
  auto [same, cut] = truncate(exact);
  EXPECT_FALSE(cut);
  EXPECT_EQ(same, exact);

  // The character past the cap is dropped and the notice is added after the kept text, so a
  // truncated result is longer than 500,000 characters.
  auto [longer, cut2] = truncate(exact + "Z");
  EXPECT_TRUE(cut2);
  EXPECT_EQ(longer, exact + "\n\n[… texte tronqué à 500000 caractères]");
}

TEST(AttachmentSanitizeName, ControlsReplacedAndCappedAt180) {
  EXPECT_EQ(sanitize_name("/a/b/line\nfeed\x7F.txt"), "line_feed_.txt");
  // The control takes two bytes in UTF-8 but becomes one underscore: replacement works on
  // characters, not bytes.
  EXPECT_EQ(sanitize_name("/a/b/c\xC2\x85.md"), "c_.md");  // C1 control U+0085
  // A name that is not valid UTF-8 is replaced as a whole, extension included. A path without a
  // final component gets the same fallback.
  EXPECT_EQ(sanitize_name("/a/b/\xFF.txt"), "fichier");
  EXPECT_EQ(sanitize_name("/"), "fichier");
  std::string long_name;
  for (int i = 0; i < 300; ++i) long_name += "\xC3\xA9";
  // The 300 letters take two bytes each; the cap counts characters, so 180 of them (360 bytes)
  // remain.
  EXPECT_EQ(text::count_chars(sanitize_name("/x/" + long_name)), 180u);
}

class AttachmentFiles : public ::testing::Test {
 protected:
  TempDir dir;
  // A home-like tree without any blocked fragment in its own path.
  fs::path root() const { return fs::canonical(dir.path()); }
};

TEST_F(AttachmentFiles, PathGate) {
  write_file(root() / "b.md", "hello");
  write_file(root() / "key.pem", "secret");
  write_file(root() / "proj" / "bin" / "run.sh", "echo");
  write_file(root() / "proj" / "Etc" / "c.txt", "x");
  write_file(root() / "System" / "s.txt", "x");
  write_file(root() / ".ssh" / "config.txt", "x");
  write_file(root() / "dev" / "projet" / "notes.md", "x");
  write_file(root() / "proj" / "sys" / "s.txt", "x");
  write_file(root() / "proc" / "p.txt", "x");
  fs::create_symlink(root() / "b.md", root() / "a.txt");
  fs::create_symlink(root() / "key.pem", root() / "k.txt");
  fs::create_directories(root() / "folder.txt");

  struct Case {
    std::string path;
    std::string error;  // empty: accepted
  };
  // The cases also fix the order of the checks: bad path first, then existence as a regular file,
  // then the denied folders. That is why /dev/null is "introuvable" and not "non autorisé". Folder
  // names match without regard to case, as proj/Etc shows. The explicit length 3 keeps the NUL
  // inside the second path.
  const Case cases[] = {
      {"", "chemin invalide"},
      {std::string("a\0b", 3), "chemin invalide"},
      {(root() / "missing.txt").string(), "fichier introuvable"},
      {(root() / "folder.txt").string(), "fichier introuvable"},
      {(root() / "proj" / "bin" / "run.sh").string(), "accès fichier non autorisé"},
      {(root() / "proj" / "Etc" / "c.txt").string(), "accès fichier non autorisé"},
      {(root() / "System" / "s.txt").string(), "accès fichier non autorisé"},
      {(root() / ".ssh" / "config.txt").string(), "accès fichier non autorisé"},
      {"/proc/self/status", "accès fichier non autorisé"},
      {"/sys/kernel/mm/transparent_hugepage/enabled", "accès fichier non autorisé"},
      {"/dev/null", "fichier introuvable"},  // not a regular file, before the fragments
      {(root() / "proj" / "." / ".." / "b.md").string(), ""},
      // The kernel's file systems are denied at the start of the path only.
      {(root() / "dev" / "projet" / "notes.md").string(), ""},
      {(root() / "proj" / "sys" / "s.txt").string(), ""},
      {(root() / "proc" / "p.txt").string(), ""},
  };
  for (const auto& c : cases) {
    auto r = resolve_user_file(c.path);
    if (c.error.empty()) EXPECT_TRUE(r.has_value()) << c.path << ": " << error_of(r);
    else EXPECT_EQ(error_of(r), c.error) << c.path;
  }
  EXPECT_EQ(resolve_user_file((root() / "a.txt").string()).value(), root() / "b.md");
  // A link is judged by its target: a.txt -> b.md is read and named b.md; k.txt -> key.pem is refused.
  auto linked = read_attachment((root() / "a.txt").string());
  ASSERT_TRUE(linked.has_value()) << linked.error();
  EXPECT_EQ(linked->name, "b.md");
  EXPECT_EQ(error_of(read_attachment((root() / "k.txt").string())), "type de fichier non autorisé");
}

TEST_F(AttachmentFiles, ReadAttachmentTypesAndBlankText) {
  write_file(root() / "notes.TXT", "Bonjour\n");
  write_file(root() / ".env", "A=1");
  write_file(root() / "app.env", "A=1");
  // Nothing but white space, including U+2003, so a blank check limited to ASCII would let this
  // file through.
  write_file(root() / "blank.md", " \n\t\xE2\x80\x83\n");
  write_file(root() / "empty.txt", "");
  // Four NULs in a six-byte window, where the limit is 6 / 50 = 0.
  write_file(root() / "bin.log", std::string("ab\0\0\0\0", 6));

  auto notes = read_attachment((root() / "notes.TXT").string());
  ASSERT_TRUE(notes.has_value()) << notes.error();
  EXPECT_EQ(notes->name, "notes.TXT");
  EXPECT_EQ(notes->text, "Bonjour\n");  // plain text comes back as decoded, untrimmed
  EXPECT_FALSE(notes->truncated);
  // A leading dot starts a hidden name and not an extension, so .env has no type while app.env has
  // the accepted type env.
  EXPECT_EQ(error_of(read_attachment((root() / ".env").string())), "type de fichier non autorisé");
  EXPECT_TRUE(read_attachment((root() / "app.env").string()).has_value());
  EXPECT_EQ(error_of(read_attachment((root() / "blank.md").string())), "fichier vide");
  EXPECT_EQ(error_of(read_attachment((root() / "empty.txt").string())), "fichier vide");
  EXPECT_EQ(error_of(read_attachment((root() / "bin.log").string())), "fichier binaire non supporté");
}

TEST_F(AttachmentFiles, SizeLimitIsExactlyThirtyTwoMebibytes) {
  // 32 * 1024 * 1024 bytes, inclusive. The file at the limit is read and then cut to 500,000
  // characters, so the byte limit and the character cap apply one after the other.
  constexpr std::size_t limit = 33'554'432;
  std::string big(limit, 'a');
  write_file(root() / "exact.txt", big);
  big += 'a';
  write_file(root() / "over.txt", big);

  auto exact = read_attachment((root() / "exact.txt").string());
  ASSERT_TRUE(exact.has_value()) << exact.error();
  EXPECT_TRUE(exact->truncated);
  EXPECT_EQ(error_of(read_attachment((root() / "over.txt").string())), "fichier trop volumineux (max 32 Mo)");
  // The index reader applies the same byte limit with the same text.
  EXPECT_EQ(error_of(read_index_text(root() / "over.txt")), "fichier trop volumineux (max 32 Mo)");
}

TEST_F(AttachmentFiles, TruncatedAttachmentCarriesTheNotice) {
  write_file(root() / "long.txt", std::string(500'001, 'x'));
  auto long_text = read_attachment((root() / "long.txt").string());
  ASSERT_TRUE(long_text.has_value());
  EXPECT_TRUE(long_text->truncated);
  EXPECT_TRUE(long_text->text.ends_with("x\n\n[… texte tronqué à 500000 caractères]"));
}

TEST_F(AttachmentFiles, IndexReaderRefusesOtherTypesAndSkipsTheGate) {
  write_file(root() / "bin" / "tool.sh", "#!/bin/sh\necho hi\n");
  write_file(root() / "photo.png", "not read");
  write_file(root() / "ws.txt", "   ");
  // The same path shape, a file under a bin folder, is refused by the gate in PathGate. Callers of
  // the index reader therefore have to choose the paths themselves.
  EXPECT_EQ(read_index_text(root() / "bin" / "tool.sh").value(), "#!/bin/sh\necho hi\n");
  EXPECT_EQ(error_of(read_index_text(root() / "photo.png")), "type de fichier non indexable");
  EXPECT_EQ(read_index_text(root() / "ws.txt").value(), "   ");  // the scan stores it empty
  // The wording depends on the operating system, so only the failure is checked.
  EXPECT_FALSE(read_index_text(root() / "gone.txt").has_value());  // the system's text
}

TEST_F(AttachmentFiles, ReaderNeverFollowsALinkNorBlocksOnAFifo) {
  // The .txt name passes the type check, so the refusal can only come from the kind of file.
  const fs::path fifo = root() / "pipe.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Nobody writes to the FIFO: a blocking open would hang here.
  EXPECT_EQ(error_of(read_index_text(fifo)), "fichier introuvable");
  write_file(root() / "target.txt", "t");
  fs::create_symlink(root() / "target.txt", root() / "link.txt");
  // The target is one byte and the limit is ten, so size cannot be the cause: the link itself is
  // refused. Path resolution elsewhere follows links first, and this stops one that is still there
  // at opening time.
  EXPECT_FALSE(read_regular_file(root() / "link.txt", {10, "big", "nofile"}).has_value());
  // The limit is inclusive: one byte passes with a limit of 1 and gives the caller's own "big"
  // text with a limit of 0.
  EXPECT_EQ(read_regular_file(root() / "target.txt", {1, "big", "nofile"}).value(), "t");
  EXPECT_EQ(error_of(read_regular_file(root() / "target.txt", {0, "big", "nofile"})), "big");
}

}  // namespace
}  // namespace quorel::attachments
