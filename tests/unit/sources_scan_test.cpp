// The folder walk and the incremental scan over generated trees, with a reader that counts
// what it opens and fails or throws on request.
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <set>

#include "sources/blocked_path.hpp"
#include "sources/roots.hpp"
#include "sources/scan.hpp"
#include "support/db_fixture.hpp"
#include "support/hub_emitter.hpp"

namespace quorel {
namespace {

namespace fs = std::filesystem;
using testing::write_text;

// Scans real temporary folders into a real store and checks the rows, counters and events that
// come out. The Scan fixture adds a root; a test puts files in it, calls scan(), then looks
// through stored() and progress(). This reader takes the place of text extraction: it counts the
// files it opens, and a file's own text decides whether reading it fails or throws. Counter,
// events and cancel flag carry over from one scan to the next within a test. Changes are detected
// by modification time in milliseconds, so tests that depend on one set it explicitly.
struct CountingReader {
  std::atomic<int> reads{0};
  // The returned reader keeps a pointer to this object, which must outlive the scans that use it.
  sources::FileReader reader() {
    return {
        .is_candidate = [](const fs::path& p) { return p.extension() == ".txt" || p.extension() == ".png"; },
        .is_image = [](const fs::path& p) { return p.extension() == ".png"; },
        .read_text = [this](const fs::path& p) -> Result<std::string> {
          // Counted before the file is read, so a read that fails counts as well.
          ++reads;
          std::string text = testing::read_text(p);
          // Two ways to fail, a returned error and an exception: a scan has to survive both and go
          // on with the other files.
          if (text.find("FAIL") != std::string::npos) return fail("illisible");
          if (text.find("THROW") != std::string::npos) throw std::runtime_error("extracteur");
          return text;
        },
    };
  }
};

// Sets access and modification time alike; a negative second is a time before 1970. The assertion
// returns from this helper alone, so after a failure the calling test still runs on.
void set_mtime(const fs::path& p, std::int64_t sec, long nsec) {
  timespec times[2] = {{static_cast<time_t>(sec), nsec}, {static_cast<time_t>(sec), nsec}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

class Scan : public testing::StoreTest {
 protected:
  void SetUp() override {
    // Goes first, since inserting the root below needs the open store.
    StoreTest::SetUp();
    // The temporary folder may itself be reached through a link. A scan refuses a root that
    // resolves elsewhere than its stored path, so the resolved path is the one to store.
    base_ = fs::canonical(dir_.path());
    root_ = *db().insert_source_root(base_.string(), "racine", "global");
  }
  // Creates missing parent folders and replaces a file that already exists, so the same call also
  // serves to edit one.
  void put(const std::string& rel, const std::string& text) {
    fs::create_directories((base_ / rel).parent_path());
    write_text(base_ / rel, text);
  }
  Result<ScanStats> scan() { return sources::scan_root(db(), root_, control_, &events_, reader_.reader()); }
  // path -> content of the root's stored files.
  std::map<std::string, std::string> stored() {
    std::map<std::string, std::string> out;
    auto page = db().list_file_mtimes_for_root(root_.id);
    // Cuts the root and the slash after it, leaving relative paths. The map sorts them, which is
    // why tests can compare with a sorted list. The first half of an entry is the file's id, the
    // second its modification time.
    for (auto& [path, entry] : *page) out[path.substr(base_.string().size() + 1)] = content_of(entry.first);
    return out;
  }
  // Fetches the text by SQL because the listing gives just an id and a time for each path.
  std::string content_of(const std::string& id) {
    return testing::sql_scalar(testing::shared_store_file(), testing::shared_store_key(),
                               "SELECT content FROM source_files WHERE id = '" + id + "'");
  }
  // Returns the (done, total) pairs in the order sent and checks each event's name and shape on
  // the way. done and total are copied from the event into the expected value, so here they are
  // not judged; the callers compare them.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> progress() {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (auto& [name, payload] : events_.events()) {
      EXPECT_EQ(name, "sources:scan-progress");
      EXPECT_EQ(payload.dump(), Json({{"root_id", root_.id},
                                      {"label", "racine"},
                                      {"done", payload["done"]},
                                      {"total", payload["total"]}})
                                    .dump());
      out.emplace_back(payload["done"].get<std::uint32_t>(), payload["total"].get<std::uint32_t>());
    }
    return out;
  }

  testing::TempDir dir_;
  fs::path base_;
  SourceRoot root_;
  ScanControl control_;
  test::RecordingEmitter events_;
  CountingReader reader_;
};

// Matching ignores letter case and looks anywhere in the path, so "/.sshkeys" is caught by its
// beginning. Names such as etc and bin need a slash after them: "/home/u/etc/notes.txt" is denied
// but "/home/u/etc" is not. dev, sys and proc count just at the very start, again with something
// below them, which is why "/sys" alone passes.
TEST(BlockedPath, DeniedLocationsAnywhereInThePath) {
  struct Case {
    const char* path;
    bool blocked;
  } cases[] = {
      {"/home/u/.ssh/id_rsa", true},       {"/home/u/.sshkeys", true},      {"/home/u/.GnuPG/x", true},
      {"/home/u/.aws", true},              {"/Users/u/Library/Keychains/k", true},
      {"/etc/passwd", true},               {"/home/u/etc/notes.txt", true}, {"/home/u/etc", false},
      {"/home/u/System/a.txt", true},      {"/usr/bin/ls", true},           {"/opt/Bin/tool", true},
      {"/sbin/init", true},                {"/proc/self/environ", true},    {"/sys", false},
      {"/sys/class/net", true},            {"/dev/sda", true},              {"/home/u/devices/x", false},
      {"/home/u/Documents/rapport.txt", false}, {"/home/u/binaire/x", false},
      // The kernel's file systems only at the start: a user's own dev, sys or proc folder is theirs.
      {"/home/u/dev/projet/main.c", false}, {"/home/u/projet/sys/a.txt", false}, {"/home/u/proc/x", false},
      {"/home/u/dev", false},
  };
  for (const auto& c : cases) EXPECT_EQ(sources::blocked_path(c.path), c.blocked) << c.path;
  // A byte that is not UTF-8 earlier in the path must not hide the denied folder after it.
  EXPECT_TRUE(sources::blocked_path(fs::path(std::string("/home/\xff/.ssh"))));
}

// Blank text and text with a zero byte are invalid before any look at the disk; then come the
// missing folder, the plain file and the denied place. The zero-byte case gives its length, 6,
// because a string built from the bare literal would stop at "/tmp".
TEST(ResolveRoot, Errors) {
  testing::TempDir dir;
  write_text(dir / "f.txt", "x");
  fs::create_directories(dir / "bin");
  fs::create_directories(dir / ".ssh");
  fs::create_directories(dir / "System" / "x");
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"   ", "chemin invalide"},
      {std::string("/tmp\0x", 6), "chemin invalide"},
      {(dir / "absent").string(), "dossier introuvable"},
      {(dir / "f.txt").string(), "le chemin n’est pas un dossier"},
      {(dir / ".ssh").string(), "accès dossier non autorisé"},
      {(dir / "System" / "x").string(), "accès dossier non autorisé"},
      {"/etc/ssl", "accès dossier non autorisé"},
  };
  for (const auto& c : cases) EXPECT_EQ(sources::resolve_root(c.text).error(), c.error) << c.text;
  // Adds "/./" to the end of the path: the answer must be the resolved folder, not the text that
  // was given.
  auto ok = sources::resolve_root((dir.path() / "." / "").string());
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, fs::canonical(dir.path()));
  // A path is used as given: a folder whose name ends with a space is that folder, and the
  // same path with the space cut off names none.
  fs::create_directories(dir / "Notes 2026 ");
  auto spaced = sources::resolve_root((dir / "Notes 2026 ").string());
  ASSERT_TRUE(spaced) << spaced.error();
  EXPECT_EQ(spaced->filename(), "Notes 2026 ");
  EXPECT_EQ(sources::resolve_root((dir / "Notes 2026").string()).error(), "dossier introuvable");
  // A root named bin is accepted (the test is a substring one), but every file below it is denied.
  EXPECT_TRUE(sources::resolve_root((dir / "bin").string()));
  // A home for code named dev is a root like any other.
  fs::create_directories(dir / "dev" / "projet");
  auto dev = sources::resolve_root((dir / "dev" / "projet").string());
  ASSERT_TRUE(dev) << dev.error();
  EXPECT_EQ(*dev, fs::canonical(dir / "dev" / "projet"));
  EXPECT_TRUE(sources::resolve_root((dir / "dev").string()));
}

// Control characters become "_", and a name that is missing or not UTF-8 gives "Dossier". The
// limit is 80 characters, not bytes: 79 letters and an accented one take 81 bytes and stay whole.
// The literal with \x01 is split in two because a hex escape would otherwise take in the "b" after
// it and become \x1b.
TEST(RootLabel, LastComponentCutAndCleaned) {
  struct Case {
    std::string folder, label;
  } cases[] = {
      {"/tmp/docs", "docs"},
      {"/tmp/quorel-e2e-folder-kEQ1z", "quorel-e2e-folder-kEQ1z"},
      {"/home/u/Données été", "Données été"},
      {"/tmp/a\x01" "b\x7f", "a_b_"},
      {"/tmp/" + std::string(100, 'x'), std::string(80, 'x')},
      {"/tmp/" + std::string(79, 'x') + "é", std::string(79, 'x') + "é"},
      {"/tmp/bad\xff", "Dossier"},
      {"/", "Dossier"},
  };
  for (const auto& c : cases) EXPECT_EQ(sources::root_label(c.folder), c.label) << c.folder;
}

// Whole names with exact letter case, unlike the denied locations: "Library" is skipped while a
// user's "library" is walked.
TEST(WalkFolders, SkippedNames) {
  for (const char* name : {".git", ".Trash", "target", "Library", "__pycache__", "node_modules"})
    EXPECT_TRUE(sources::is_skipped_folder(name)) << name;
  for (const char* name : {"library", "Target", "src", "node_modules2"})
    EXPECT_FALSE(sources::is_skipped_folder(name)) << name;
}

// The events are the start, the total once known, and the end; with no files all three read 0 of
// 0. The scan time is recorded even though nothing was indexed.
TEST_F(Scan, EmptyFolderSendsThreeProgressEvents) {
  auto stats = scan();
  ASSERT_TRUE(stats);
  EXPECT_EQ(to_json(*stats).dump(), Json({{"root_id", root_.id}, {"indexed", 0}, {"skipped", 0}}).dump());
  EXPECT_EQ(progress(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 0}, {0, 0}, {0, 0}}));
  EXPECT_TRUE(db().get_source_root(root_.id)->value().last_scan_at);
}

// 85 readable files and two failing ones make a total of 87. The last event counts the failures as
// done, while the root's file count keeps to the 85 stored.
TEST_F(Scan, ProgressEveryFortyFilesAndAFailingFile) {
  for (int i = 0; i < 85; ++i) put("f" + std::to_string(i) + ".txt", "texte " + std::to_string(i));
  put("bad.txt", "FAIL");
  put("worse.txt", "THROW");
  auto stats = scan();
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->indexed, 85u);
  EXPECT_EQ(stats->skipped, 2u);
  auto steps = progress();
  // Two opening events, the final one and at least one in between. Asserted first because the
  // lines below index into the list.
  ASSERT_GE(steps.size(), 4u);
  EXPECT_EQ(steps[0], std::make_pair(0u, 0u));
  EXPECT_EQ(steps[1], std::make_pair(0u, 87u));
  EXPECT_EQ(steps.back(), std::make_pair(87u, 87u));
  // In between: multiples of 40 in order; a skipped file sends none, so 40 or 80 may be missing.
  std::vector<std::uint32_t> middle;
  // Leaves out the two opening events and the last. Writing i + 1 on the left avoids subtracting
  // from an unsigned size.
  for (std::size_t i = 2; i + 1 < steps.size(); ++i) middle.push_back(steps[i].first);
  EXPECT_TRUE(middle == std::vector<std::uint32_t>({40, 80}) || middle == std::vector<std::uint32_t>({40}) ||
              middle == std::vector<std::uint32_t>({80}))
      << ::testing::PrintToString(middle);
  EXPECT_EQ(db().get_source_root(root_.id)->value().file_count, 85u);
}

// Titles are full file names, not cut to 80 characters as root labels are. The longest is 204
// bytes, which common file systems still accept.
TEST_F(Scan, FilesKeepTheirNamesWhateverTheirLength) {
  const std::vector<std::string> names = {"a.txt", "Compte rendu de la réunion de mars.txt", std::string(200, 'n') + ".txt"};
  for (const auto& name : names) put(name, "ordre du jour");
  ASSERT_TRUE(scan());
  auto page = db().search_sources("ordre", 10, 0, "files", std::nullopt);
  ASSERT_TRUE(page) << page.error();
  std::vector<std::string> titles;
  for (const auto& hit : page->hits) titles.push_back(hit.title);
  // Search order is not part of this check, so both lists are sorted before they are compared.
  std::ranges::sort(titles);
  auto expected = names;
  std::ranges::sort(expected);
  EXPECT_EQ(titles, expected);
}

TEST_F(Scan, ModificationTimesAndUnchangedFilesNeverReopened) {
  // Nanoseconds are cut down to whole milliseconds, not rounded: 123,456,789 gives 123. Times
  // before 1970 become 0, as -5 s plus 999 ms does.
  EXPECT_EQ(sources::mtime_ms(1'700'000'000, 123'456'789), 1'700'000'000'123);
  EXPECT_EQ(sources::mtime_ms(-5, 999'000'000), 0);
  EXPECT_EQ(sources::mtime_ms(0, 999'999), 0);
  put("a.txt", "alpha");
  put("old.txt", "ancien");
  put("pic.png", "not really an image");
  set_mtime(base_ / "a.txt", 1'700'000'000, 123'456'789);
  // One day before 1970, stored as 0. The next scan must bring the file's time to 0 in the same
  // way before comparing, or it would read the file again at each scan.
  set_mtime(base_ / "old.txt", -86'400, 0);
  ASSERT_TRUE(scan());
  EXPECT_EQ(reader_.reads, 2);  // the image is never opened
  auto rows = *db().list_file_mtimes_for_root(root_.id);
  EXPECT_EQ(rows.at((base_ / "a.txt").string()).second, 1'700'000'000'123);
  EXPECT_EQ(rows.at((base_ / "old.txt").string()).second, 0);
  // An image has no text to read, so its name is stored as its content.
  EXPECT_EQ(stored().at("pic.png"), "pic.png");

  auto again = scan();
  ASSERT_TRUE(again);
  // indexed also counts files that were unchanged and not read, so it tells how many are up to
  // date, not how many were opened.
  EXPECT_EQ(again->indexed, 3u);
  EXPECT_EQ(reader_.reads, 2);  // nothing reopened, the time before 1970 included

  set_mtime(base_ / "a.txt", 1'700'000'000, 124'000'000);  // one millisecond later, same text
  ASSERT_TRUE(scan());
  EXPECT_EQ(reader_.reads, 3);
  set_mtime(base_ / "a.txt", 1'700'000'000, 124'900'000);  // same millisecond: unchanged
  ASSERT_TRUE(scan());
  EXPECT_EQ(reader_.reads, 3);
}

// Puts one file behind each rule of the walk and next to it a neighbour that must be kept, then
// compares the full list, so a file wrongly let in fails the test as surely as one left out.
TEST_F(Scan, DepthLimitExcludedFoldersSymlinksAndDeniedNames) {
  // A file under eight nested folders is still reached; the one in the ninth is not.
  std::string eight = "a1/a2/a3/a4/a5/a6/a7/a8";
  put(eight + "/deep8.txt", "huit");
  put(eight + "/a9/deep9.txt", "neuf");
  // The first five are skipped by folder name. System and x/etc are refused by the denied-location
  // rule instead, which looks at the whole path.
  for (const char* dir : {".git", "node_modules", "target", "__pycache__", "Library", "System", "x/etc"})
    put(std::string(dir) + "/hidden.txt", "caché");
  put("library/kept.txt", "gardé");
  // The leading dot does not matter for a file: .git above is left out because its name is on the
  // skip list.
  put(".env.txt", "fichier caché gardé");
  put("real.txt", "réel");
  put("notes.md", "pas candidat");
  // A linked file, a linked folder inside the root and one leading outside: following the first
  // two would store the same text under a second path, and the third would leave the root.
  fs::create_symlink(base_ / "real.txt", base_ / "link.txt");
  fs::create_directories(base_ / "sub");
  fs::create_directory_symlink(base_ / "library", base_ / "sub" / "linked");
  testing::TempDir outside;
  write_text(outside / "far.txt", "loin");
  fs::create_directory_symlink(outside.path(), base_ / "outside");

  ASSERT_TRUE(scan());
  std::vector<std::string> paths;
  for (auto& [path, content] : stored()) paths.push_back(path);
  EXPECT_EQ(paths, (std::vector<std::string>{".env.txt", eight + "/deep8.txt", "library/kept.txt", "real.txt"}));
}

// The root lies below the temporary folder, so these names are not at the start of the full path
// and the kernel rule does not apply.
TEST_F(Scan, ProjectFoldersNamedDevSysOrProcAreIndexed) {
  put("dev/main.txt", "code");
  put("projet/sys/config.txt", "réglages");
  put("proc/notes.txt", "procédure");
  auto stats = scan();
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->indexed, 3u);
  std::vector<std::string> paths;
  for (auto& [path, content] : stored()) paths.push_back(path);
  EXPECT_EQ(paths, (std::vector<std::string>{"dev/main.txt", "proc/notes.txt", "projet/sys/config.txt"}));
}

// With the real reader: an emptied file loses its words, and a blank file is never chunked.
TEST_F(Scan, AnEmptiedFileIsStoredEmptyAndNoLongerFound) {
  put("contrat.txt", "le contrat secret");
  put("vide.txt", " \n\t ");
  auto first = sources::scan_root(db(), root_, control_, &events_, sources::attachment_reader());
  ASSERT_TRUE(first) << first.error();
  // A blank file counts as indexed with empty text; it is not a failed read.
  EXPECT_EQ(first->indexed, 2u);
  EXPECT_EQ(first->skipped, 0u);
  EXPECT_EQ(stored().at("vide.txt"), "");
  auto found = db().search_sources("contrat secret", 10, 0, "files", std::nullopt);
  ASSERT_TRUE(found) << found.error();
  // The words must be found before the file is emptied, otherwise finding nothing at the end would
  // prove nothing.
  ASSERT_EQ(found->hits.size(), 1u);

  put("contrat.txt", "   \n");
  // Moves the time to a fixed, different value, so the rewrite is noticed even if both writes fell
  // within the same millisecond.
  set_mtime(base_ / "contrat.txt", 1'800'000'000, 0);
  auto again = sources::scan_root(db(), root_, control_, &events_, sources::attachment_reader());
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->indexed, 2u);
  EXPECT_EQ(again->skipped, 0u);
  EXPECT_EQ(db().get_source_root(root_.id)->value().file_count, 2u);
  EXPECT_EQ(stored().at("contrat.txt"), "");
  found = db().search_sources("contrat secret", 10, 0, "files", std::nullopt);
  ASSERT_TRUE(found) << found.error();
  EXPECT_TRUE(found->hits.empty());
  // Files with no text must not be reported as waiting for chunks, or they would stay on that list
  // for good.
  EXPECT_TRUE(db().list_files_missing_chunks(80)->empty());
}

TEST_F(Scan, ReadFailuresKeepRowsDeletionsRemoveThemAndTextsAreCapped) {
  put("keep.txt", "première version");
  put("gone.txt", "bientôt supprimé");
  // White space is trimmed before the text is cut at 8000. In the other order the three leading
  // characters would use up part of the limit and leave 7997 letters.
  put("long.txt", "  \n" + std::string(8000, 'x') + "é" + "  ");
  ASSERT_TRUE(scan());
  EXPECT_EQ(stored().at("long.txt"), std::string(8000, 'x'));

  put("keep.txt", "FAIL maintenant");
  // The new time forces a read, which then fails: the earlier text stays in the store and the file
  // counts as skipped.
  set_mtime(base_ / "keep.txt", 1'800'000'000, 0);
  fs::remove(base_ / "gone.txt");
  auto stats = scan();
  ASSERT_TRUE(stats);
  // The one indexed file is long.txt, unchanged since the first scan; keep.txt is the skipped one
  // and gone.txt is in neither count.
  EXPECT_EQ(stats->indexed, 1u);
  EXPECT_EQ(stats->skipped, 1u);
  auto rows = stored();
  EXPECT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows.at("keep.txt"), "première version");
  EXPECT_FALSE(rows.contains("gone.txt"));
}

// Three ways for a scan to stop with an error: cancelled, folder missing on disk, and root missing
// from the store. None of them may add rows.
TEST_F(Scan, CancelAndMissingRootWriteNothing) {
  put("a.txt", "alpha");
  ASSERT_TRUE(scan());
  put("b.txt", "beta");
  control_.cancel = true;
  EXPECT_EQ(scan().error(), "scan annulé");
  // Still just a.txt: the new b.txt was not stored, and cancelling did not remove the row that was
  // there.
  EXPECT_EQ(stored().size(), 1u);
  control_.cancel = false;

  events_.clear();
  // A copy, so that root_ keeps its real path for the last part of the test.
  SourceRoot missing = root_;
  missing.path = (base_ / "absent").string();
  EXPECT_EQ(sources::scan_root(db(), missing, control_, &events_, reader_.reader()).error(), "dossier introuvable");
  // The folder is checked before the first progress event, so the page never sees a scan begin for
  // a root that is not there.
  EXPECT_TRUE(events_.events().empty());

  // The root removed while its scan ran: the scan fails and leaves no orphan rows.
  ASSERT_TRUE(db().delete_source_root(root_.id));
  // The folder and its two files still exist, so this error comes from the missing root row. The
  // zero count also shows that deleting the root took its file rows with it.
  EXPECT_EQ(scan().error(), "dossier introuvable");
  EXPECT_EQ(testing::sql_scalar(testing::shared_store_file(), testing::shared_store_key(),
                                "SELECT count(*) FROM source_files"),
            "0");
}

// A root is resolved again at every scan: replaced by a link, or now resolving elsewhere than
// where it was added, it is not walked and keeps its stored rows; no denied file gets in.
TEST_F(Scan, ARootReplacedByALinkIsNeverFollowed) {
  testing::TempDir parent;
  const fs::path place = fs::canonical(parent.path());
  // The row is added before the folder exists: inserting stores the path as it is and leaves the
  // disk checks to the scan.
  SourceRoot moved = *db().insert_source_root((place / "docs").string(), "docs", "global");
  fs::create_directories(place / "docs");
  write_text(place / "docs" / "a.txt", "alpha");
  auto scan_moved = [&] { return sources::scan_root(db(), moved, control_, &events_, reader_.reader()); };
  ASSERT_TRUE(scan_moved());
  auto paths = [&] {
    std::vector<std::string> out;
    auto rows = db().list_file_mtimes_for_root(moved.id);
    for (auto& [path, entry] : *rows) out.push_back(path);
    return out;
  };
  const std::vector<std::string> before = paths();
  ASSERT_EQ(before.size(), 1u);

  fs::create_directories(place / "other");
  write_text(place / "other" / "b.txt", "beta");
  struct Case {
    const char* what;
    fs::path target;
  } cases[] = {{"a denied folder", "/etc"}, {"a folder of the user", place / "other"}};
  for (const auto& c : cases) {
    // Removes the real folder on the first pass and the link on the second; remove_all does not
    // follow a link, so the target is left untouched.
    fs::remove_all(place / "docs");
    fs::create_directory_symlink(c.target, place / "docs");
    EXPECT_FALSE(scan_moved()) << c.what;
    // A refused scan must not treat the stored files as deleted: the row from the real folder is
    // still there, and nothing from the link's target has joined it.
    EXPECT_EQ(paths(), before) << c.what;
  }
  // A parent of the root replaced by a link: the root resolves elsewhere.
  fs::remove(place / "docs");
  fs::create_directories(place / "real" / "docs");
  write_text(place / "real" / "docs" / "c.txt", "gamma");
  // Here docs itself is an ordinary folder and its parent via is the link. Looking at the last
  // component alone would miss this; comparing the resolved path with the stored one does not.
  SourceRoot nested = *db().insert_source_root((place / "via" / "docs").string(), "docs", "global");
  fs::create_directory_symlink(place / "real", place / "via");
  EXPECT_FALSE(sources::scan_root(db(), nested, control_, &events_, reader_.reader()));
  EXPECT_TRUE(db().list_file_mtimes_for_root(nested.id)->empty());
}

// Names that are not UTF-8: each file is its own row, known by its bytes, and a folder so named
// can be added; what the page sees is a form it can hand back for the same bytes.
TEST_F(Scan, FilesAndFoldersAreKnownByTheirBytes) {
  // Each name holds a single byte that is not valid UTF-8. If both were turned into the same
  // replacement character, the two files would share one path and one row.
  put("caf\xe9.txt", "zebra un");
  put("caf\xe8.txt", "zebra deux");
  auto stats = scan();
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->indexed, 2u);
  EXPECT_EQ(stored().size(), 2u);
  auto hits = db().search_sources("zebra", 10, 0, "files", std::nullopt);
  ASSERT_TRUE(hits);
  ASSERT_EQ(hits->hits.size(), 2u);
  std::set<std::string> page_paths;
  for (const auto& hit : hits->hits) page_paths.insert(to_json(hit)["path"].get<std::string>());
  EXPECT_EQ(page_paths, (std::set<std::string>{"file://" + base_.string() + "/caf%E8.txt",
                                               "file://" + base_.string() + "/caf%E9.txt"}));
  ASSERT_TRUE(scan());  // unchanged: nothing read again
  EXPECT_EQ(reader_.reads, 2);

  const fs::path odd = base_ / "dossier-\xff";
  fs::create_directories(odd);
  write_text(odd / "note.txt", "zebra trois");
  // Adds the root and scans it in one call, returning the root with the scan's counts. It is given
  // no emitter, so it has to work without sending progress.
  auto added = sources::add_root_with_scope(db(), odd.string(), "global", control_, nullptr, reader_.reader());
  ASSERT_TRUE(added) << added.error();
  EXPECT_EQ(added->second.indexed, 1u);
  EXPECT_EQ(to_json(added->first)["path"], "file://" + base_.string() + "/dossier-%FF");
  // The folder name is not UTF-8, so the label falls back to the general word, while the path
  // above keeps the exact byte as %FF.
  EXPECT_EQ(added->first.label, "Dossier");
}

}  // namespace
}  // namespace quorel
