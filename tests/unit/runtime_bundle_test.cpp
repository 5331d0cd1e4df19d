// Extraction of the server archive: flattening, modes, links, hostile entries and caps.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "runtime/bundle.hpp"
#include "runtime/install_files.hpp"
#include "support/runtime_archive.hpp"
#include "support/runtime_fixture.hpp"
#include "util/random.hpp"

namespace quorel::runtime {
namespace {

namespace fs = std::filesystem;
using rttest::ArchiveEntry;

// Archives are written next to the destination, not in it, so a listing of the destination shows
// only what extraction left there.
class BundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The umask takes bits away from newly created files and belongs to the whole process. Fixing
    // it at 022 makes the expected 0755 and 0644 independent of the caller's shell, and TearDown
    // restores it for the tests that follow.
    old_umask_ = ::umask(022);
    fs::create_directories(dest);
  }
  void TearDown() override { ::umask(old_umask_); }

  Status extract(const std::string& bytes, const std::string& name, const BundleLimits& limits = {}) {
    const auto archive = tmp.path() / name;
    rttest::write_file(archive, bytes);
    return extract_runtime_bundle(archive, dest, "llama-server", limits);
  }
  // Every entry of the folder with its content (a link's target for a link).
  std::map<std::string, std::string> listing() {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(dest)) {
      const auto name = e.path().filename().string();
      // The link test comes first because is_directory() follows links: a link to a folder would
      // otherwise be listed as a folder, and one to a file by the content of its target.
      out[name] = e.is_symlink() ? "-> " + fs::read_symlink(e.path()).string()
                  : e.is_directory() ? "<dir>" : rttest::read_file(e.path());
    }
    return out;
  }
  // Uses lstat to see the entry itself, not what a link points to. The result -1 means that
  // nothing has that name, which lets the tests check for absence, dangling links included.
  int mode_of(const std::string& name) {
    struct stat st{};
    if (::lstat((dest / name).c_str(), &st) != 0) return -1;
    return static_cast<int>(st.st_mode & 07777);
  }
  // Gives an empty string when the name is missing or is not a link, so one comparison checks both
  // the kind and the target.
  std::string link_of(const std::string& name) {
    std::error_code ec;
    auto target = fs::read_symlink(dest / name, ec);
    return ec ? std::string() : target.string();
  }

  rttest::TempDir tmp;
  fs::path dest = tmp.path() / "bin";
  mode_t old_umask_ = 0;
};

// The modes stored here differ on purpose from those expected after extraction: the server is 0600
// in the archive and must become 0755, so the mode has to come from the kind of file and not from
// the entry.
std::vector<ArchiveEntry> release_entries() {
  return {
      {ArchiveEntry::dir, "build/", "", 0755},
      {ArchiveEntry::dir, "build/bin/", "", 0755},
      {ArchiveEntry::file, "build/bin/llama-server", "#!server", 0600},
      {ArchiveEntry::file, "build/bin/libllama.so.0.1", "lib", 0600},
      {ArchiveEntry::symlink, "build/bin/libllama.so", "libllama.so.0.1", 0777},
      {ArchiveEntry::symlink, "build/bin/libmtmd.so", "../lib/libmtmd.so.0", 0777},
      {ArchiveEntry::file, "build/bin/ggml.metal", "shader", 0600},
      {ArchiveEntry::file, "build/bin/llama-cli", "other tool", 0755},
      {ArchiveEntry::file, "build/bin/LICENSE", "text", 0644},
      {ArchiveEntry::hardlink, "build/bin/libggml.so", "build/bin/libllama.so.0.1", 0644},
  };
}

TEST_F(BundleTest, TarAndZipAreFlattenedWithModesAndLinks) {
  for (const std::string name : {"llama-b1-bin-x.tar.gz", "llama-b1-bin-x.zip"}) {
    // Each format starts from an empty folder, or files from the tar round could hide something
    // missing from the zip round.
    fs::remove_all(dest);
    fs::create_directories(dest);
    const bool tar = name.ends_with(".tar.gz");
    auto made = tar ? rttest::make_tar_gz(release_entries()) : rttest::make_zip(release_entries());
    auto extracted = extract(made, name);
    ASSERT_TRUE(extracted) << name << ": " << extracted.error();
    EXPECT_EQ(mode_of("llama-server"), 0755) << name;
    EXPECT_EQ(rttest::read_file(dest / "llama-server"), "#!server");
    EXPECT_EQ(mode_of("libllama.so.0.1"), 0755) << name;
    EXPECT_EQ(link_of("libllama.so"), "libllama.so.0.1") << name;
    EXPECT_EQ(link_of("libmtmd.so"), "libmtmd.so.0") << name;  // reduced to a bare name
    // Stored as 0600 and widened to 0644: a shader is data, so it becomes readable but not
    // executable.
    EXPECT_EQ(mode_of("ggml.metal"), 0644) << name;
    // Other tools and texts of the release are passed over without an error; only names known as
    // runtime files are installed.
    EXPECT_EQ(mode_of("llama-cli"), -1);
    EXPECT_EQ(mode_of("LICENSE"), -1);
    if (tar) {
      EXPECT_EQ(mode_of("libggml.so"), -1);  // hard links are skipped (ZIP has none)
    }
    // Flattening leaves no trace of the archive's folders, and the staging folder is gone after a
    // success.
    EXPECT_FALSE(fs::exists(dest / "build"));
    EXPECT_FALSE(fs::exists(dest / bundle_staging_dir));
    EXPECT_TRUE(runtime_binaries_present(dest, "llama-server"));
  }
}

TEST_F(BundleTest, HostileEntriesNeverReachOutsideTheFolder) {
  const auto victim = tmp.path() / "victim.txt";
  rttest::write_file(victim, "untouched");
  fs::create_symlink(victim, dest / "libggml.so");  // an existing link where a file lands

  // Only the last part of each name is kept: "../../escape.so" lands as escape.so in the folder
  // and "/abs/path/llama-server" as llama-server. Such entries are therefore installed under a
  // harmless place and do not make the archive fail.
  auto extracted = extract(rttest::make_tar_gz({
                               {ArchiveEntry::file, "../../escape.so", "esc"},
                               {ArchiveEntry::file, "/abs/path/llama-server", "srv"},
                               {ArchiveEntry::file, "libggml.so", "replaced"},
                               {ArchiveEntry::symlink, "libpasswd.so", "/etc/passwd"},
                           }),
                           "a.tar.gz");
  ASSERT_TRUE(extracted) << extracted.error();
  EXPECT_EQ(rttest::read_file(victim), "untouched");
  // The existing link is replaced by a regular file. Writing through it would have changed the
  // victim instead.
  EXPECT_FALSE(fs::is_symlink(dest / "libggml.so"));
  EXPECT_EQ(rttest::read_file(dest / "libggml.so"), "replaced");
  EXPECT_TRUE(fs::exists(dest / "escape.so"));
  EXPECT_FALSE(fs::exists(tmp.path() / "escape.so"));
  // "/etc/passwd" is cut to "passwd", a name inside the folder, so the link no longer leads to the
  // system file.
  EXPECT_EQ(link_of("libpasswd.so"), "passwd");
}

TEST_F(BundleTest, LinkTargetsMustBeBareNames) {
  EXPECT_EQ(bare_link_target("libx.so.1"), "libx.so.1");
  EXPECT_EQ(bare_link_target("../lib/libx.so.1"), "libx.so.1");
  // A trailing slash is dropped before the last part is taken, which gives "dir" and not an empty
  // name.
  EXPECT_EQ(bare_link_target("dir/"), "dir");
  EXPECT_EQ(bare_link_target(".."), std::nullopt);
  EXPECT_EQ(bare_link_target("a/.."), std::nullopt);
  EXPECT_EQ(bare_link_target("."), std::nullopt);
  EXPECT_EQ(bare_link_target("/"), std::nullopt);
  EXPECT_EQ(bare_link_target(""), std::nullopt);
  // The byte 0xff cannot occur in UTF-8, so the name is refused.
  EXPECT_EQ(bare_link_target("x\xff"), std::nullopt);

  // A target with no usable name fails the whole archive, unlike hard links and unknown files,
  // which are skipped.
  auto dotdot = extract(rttest::make_tar_gz({{ArchiveEntry::symlink, "libup.so", ".."}}), "b.tar.gz");
  ASSERT_FALSE(dotdot);
  EXPECT_EQ(dotdot.error(), "symlink invalide: libup.so");
}

TEST_F(BundleTest, MissingServerAndDamagedData) {
  auto no_server = extract(rttest::make_tar_gz({{ArchiveEntry::file, "libllama.so", "lib"}}), "c.tar.gz");
  ASSERT_FALSE(no_server);
  EXPECT_EQ(no_server.error(), "llama-server absent de l'archive llama.cpp");
  EXPECT_FALSE(fs::exists(dest / "libllama.so"));  // what was written is taken back

  // Only the failure is checked for damaged data, leaving the text of the archive reader free.
  auto garbage = extract("this is not gzip at all", "d.tar.gz");
  EXPECT_FALSE(garbage);
  auto bad_zip = extract("PK but not a zip", "e.zip");
  EXPECT_FALSE(bad_zip);
  auto missing = extract_runtime_bundle(tmp.path() / "nothing.tar.gz", dest, "llama-server");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
}

TEST_F(BundleTest, EntryCountIsCapped) {
  std::vector<ArchiveEntry> many;
  // The loop runs through max_bundle_entries itself, which makes one folder too many. Folders
  // count towards the cap although none is installed, and the server after them is never put in
  // place.
  for (std::size_t i = 0; i <= max_bundle_entries; ++i) many.push_back({ArchiveEntry::dir, "d" + std::to_string(i) + "/"});
  many.push_back({ArchiveEntry::file, "llama-server", "srv"});
  auto capped = extract(rttest::make_tar_gz(many), "f.tar.gz");
  ASSERT_FALSE(capped);
  EXPECT_EQ(capped.error(), "archive llama.cpp trop volumineuse");
  EXPECT_FALSE(fs::exists(dest / "llama-server"));
}

// Bytes that deflate cannot shrink, so that a cut archive is cut inside this entry.
std::string incompressible(std::size_t n) {
  std::string out(n, '\0');
  // The seed is fixed so that each run gives the same bytes. It must not be 0, because these
  // shifts and XORs would then yield only zeros.
  std::uint32_t x = 2463534242u;
  for (char& c : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return out;
}

TEST_F(BundleTest, RefusedArchiveLeavesTheFolderAsItWas) {
  // Valid files come first in these archives, so extraction has already handled some when the
  // fault is met and there is something to take back.
  const std::vector<ArchiveEntry> release = {
      {ArchiveEntry::file, "bin/llama-server", "srv", 0755},
      {ArchiveEntry::file, "bin/libllama.so", "lib", 0755},
      {ArchiveEntry::symlink, "bin/libllama.so.0", "libllama.so", 0777},
      {ArchiveEntry::file, "bin/libomp.dylib.1", "new lib", 0755},
  };
  auto with = [&](std::vector<ArchiveEntry> tail) {
    auto all = release;
    all.insert(all.end(), tail.begin(), tail.end());
    return rttest::make_tar_gz(all);
  };
  std::vector<ArchiveEntry> many;
  // 60 folders and the 4 release entries make 64, above the 50 allowed by the limits below.
  for (int i = 0; i < 60; ++i) many.push_back({ArchiveEntry::dir, "d" + std::to_string(i) + "/"});
  std::string cut = with({{ArchiveEntry::file, "bin/libbig.so", incompressible(40'000)}});
  // The 40,000 bytes that do not compress make up nearly all of the archive, so half its length
  // falls inside libbig.so, after the complete release files.
  cut.resize(cut.size() / 2);
  // Skips the first entry, which is the server; the rest is still a readable archive.
  std::vector<ArchiveEntry> serverless(release.begin() + 1, release.end());

  // The zero-filled member unpacks to 1,048,576 bytes against a cap of 65,536, although it is tiny
  // when compressed. The 40,000 bytes of the cut archive stay under the cap, so that case fails
  // for its missing data and not for its size.
  const BundleLimits small{.max_entries = 50, .max_bytes = 64 * 1024};
  struct Case {
    const char* name;
    std::string archive;
    std::string error;  // empty: the reader's own text
  } cases[] = {
      {"a bomb member over the size cap", with({{ArchiveEntry::file, "bin/libbig.so", std::string(1 << 20, '\0')}}),
       "archive llama.cpp trop volumineuse"},
      {"more entries than the cap", with(many), "archive llama.cpp trop volumineuse"},
      {"a link out of the folder", with({{ArchiveEntry::symlink, "bin/libup.so", "../.."}}), "symlink invalide: libup.so"},
      {"no server program", rttest::make_tar_gz(serverless), "llama-server absent de l'archive llama.cpp"},
      {"data cut short after the first files", cut, ""},
  };
  for (const auto& c : cases) {
    fs::remove_all(dest);
    fs::create_directories(dest);
    // A log, a file of the user's, and a payload name the archive carries too.
    const std::pair<const char*, const char*> held[] = {
        {"llama-server.log", "log"}, {"notes.txt", "mine"}, {"libomp.dylib.1", "old lib"}};
    for (const auto& [name, content] : held) rttest::write_file(dest / name, content);
    // Names and contents are both compared, so the check covers files added, lost or overwritten:
    // libomp.dylib.1 must still hold "old lib" although the archive brings a new one.
    const auto before = listing();

    auto extracted = extract(c.archive, "r.tar.gz", small);
    ASSERT_FALSE(extracted) << c.name;
    if (!c.error.empty()) {
      EXPECT_EQ(extracted.error(), c.error) << c.name;
    }
    EXPECT_EQ(listing(), before) << c.name;
  }
}

TEST_F(BundleTest, StagingLeftByACrashIsCleared) {
  // Imitates an extraction that stopped midway. Its files must be discarded, not moved into the
  // folder along with the new ones.
  fs::create_directories(dest / bundle_staging_dir);
  rttest::write_file(dest / bundle_staging_dir / "libhalf.so", "half");
  ASSERT_TRUE(extract(rttest::make_tar_gz(release_entries()), "g.tar.gz"));
  EXPECT_FALSE(fs::exists(dest / bundle_staging_dir));
  EXPECT_FALSE(fs::exists(dest / "libhalf.so"));
  EXPECT_EQ(rttest::read_file(dest / "llama-server"), "#!server");
}

// The two classes answer different questions: payload says whether an archive entry is installed
// and with which kind of mode, stale marks the names of an earlier runtime. They do not coincide:
// libomp.dylib.1 is installed but not stale, while the tag and old llama archives are stale but
// never installed. Logs are neither.
TEST(RuntimeNames, PayloadAndStaleClasses) {
  struct Case {
    std::string name;
    Payload payload;
    bool stale;
  };
  const Case cases[] = {
      {"llama-server", Payload::executable, true},
      {"libllama.dylib", Payload::executable, true},
      {"libllama.so", Payload::executable, true},
      {"libllama.so.0.1", Payload::executable, true},
      {"ggml.dll", Payload::executable, true},
      {"libomp.dylib.1", Payload::executable, false},
      {"ggml-metal.metal", Payload::plain, true},
      {".llama-cpp-tag", Payload::none, true},
      {"llama-b1-bin.zip", Payload::none, true},
      {"llama-b1-bin.tar.gz", Payload::none, true},
      {"llama-b1-bin.tar.gz.partial", Payload::none, true},
      {"other.zip", Payload::none, false},
      {"llama-server.log", Payload::none, false},
      {"llama-embed.log", Payload::none, false},
      {"llama-cli", Payload::none, false},
      {"README.md", Payload::none, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_runtime_payload(c.name, "llama-server"), c.payload) << c.name;
    EXPECT_EQ(is_stale_runtime_name(c.name, "llama-server"), c.stale) << c.name;
  }
}

TEST(RuntimeFiles, DigestTagAndCompleteness) {
  rttest::TempDir tmp;
  const auto file = tmp.path() / "blob";
  rttest::write_file(file, std::string(200'000, 'z'));
  // The digest read from the file must equal the one taken from the same 200,000 bytes in memory.
  EXPECT_EQ(file_sha256_hex(file), sha256_hex(std::string(200'000, 'z')));

  EXPECT_FALSE(runtime_is_complete(tmp.path(), "llama-server"));
  rttest::write_file(tmp.path() / "llama-server", "x");
  rttest::write_file(tmp.path() / "libmtmd.so", "x");
  // The tag is what declares an installation finished, so binaries without it do not count.
  EXPECT_FALSE(runtime_is_complete(tmp.path(), "llama-server"));  // no tag yet
  ASSERT_TRUE(write_runtime_tag(tmp.path()));
  // The tag names both the release and the platform. Moving to another release means changing the
  // expected text here and in the newline case below.
  EXPECT_EQ(rttest::read_file(tmp.path() / ".llama-cpp-tag"), "b11538:ubuntu-x64");
  EXPECT_TRUE(runtime_is_complete(tmp.path(), "llama-server"));
  rttest::write_file(tmp.path() / ".llama-cpp-tag", "b11538:ubuntu-x64\n");
  EXPECT_TRUE(runtime_is_complete(tmp.path(), "llama-server"));  // trimmed
  // All the files are there, but the tag names another release, so the runtime counts as
  // incomplete.
  rttest::write_file(tmp.path() / ".llama-cpp-tag", "b10000:ubuntu-x64");
  EXPECT_FALSE(runtime_is_complete(tmp.path(), "llama-server"));
}

}  // namespace
}  // namespace quorel::runtime
