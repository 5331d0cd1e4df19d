// Indexed file listing by path prefix or folder names.
#include "support/db_fixture.hpp"

namespace quorel {
namespace {

// Checks the listing of indexed files by path prefix or by folder names, each answer being a page
// of files with a label and a total. Folder names are compared through a folded key, while
// prefixes are normalised as paths and have their LIKE wildcards escaped. The Listing tests share
// nine files under one global root, and list() and names() reduce each check to a label, a count
// or file names in order.
TEST(DbListingKeys, FoldingAndEscaping) {
  struct Case {
    std::string in, out;
  } cases[] = {{"Mes Documents", "mesdocuments"}, {"Téléchargements", "telechargements"}, {"DESKTOP", "desktop"},
               {"Desk-top", "desktop"},           {"ÃÕ x", "x"},                          {"Photos 2024", "photos2024"}};
  // "é" folds to "e", but "Ã" and "Õ" are dropped whole, which is why "ÃÕ x" leaves just "x".
  for (auto& c : cases) EXPECT_EQ(Db::fold_folder_key(c.in), c.out) << c.in;
  EXPECT_EQ(Db::like_escape(R"(a\b%c_d)"), R"(a\\b\%c\_d)");
}

class Listing : public testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    home_ = db().insert_source_root("/home/u", "u", "global")->id;
    std::vector<SourceFileUpdate> files;
    // Near misses are planted here: "100xxdone" would match "100%_done" if its wildcards were
    // live, and "photos 2024" is both a folder and a file name.
    for (std::string p : {"/home/u/Downloads/a.pdf", "/home/u/Downloads/b.pdf", "/home/u/Téléchargements/c.pdf",
                          "/home/u/Desktop/d.txt", "/home/u/Photos 2024/a.jpg", "/home/u/x/photos 2024",
                          "/home/u/100%_done/e.txt", "/home/u/100xxdone/f.txt", "/home/u/Documents/g.txt"})
      files.push_back({p, p.substr(p.rfind('/') + 1), "c", 0, 0});
    ASSERT_TRUE(db().apply_source_file_updates(home_, files, {}));
  }
  IndexedFilePage list(std::optional<std::string> prefix, std::optional<std::vector<std::string>> folders,
                       std::uint32_t limit = 40, std::optional<std::string> project = {}) {
    auto page = db().list_indexed_files(project, prefix, folders, limit);
    EXPECT_TRUE(page) << page.error();
    return page ? *page : IndexedFilePage{};
  }
  static std::vector<std::string> names(const IndexedFilePage& p) {
    std::vector<std::string> out;
    for (auto& f : p.files) out.push_back(f.name);
    return out;
  }
  std::string home_;
};

TEST_F(Listing, FolderAliasesAcrossLanguages) {
  auto down = list(std::nullopt, std::vector<std::string>{"Téléchargements"});
  EXPECT_EQ(down.label, "Downloads");
  EXPECT_EQ(names(down), (std::vector<std::string>{"a.pdf", "b.pdf", "c.pdf"}));
  auto desk = list(std::nullopt, std::vector<std::string>{"Bureau", "Desktop"});
  EXPECT_EQ(desk.label, "Desktop");
  EXPECT_EQ(desk.total, 1u);
  EXPECT_EQ(list(std::nullopt, std::vector<std::string>{"document"}).total, 1u);
  // A name outside the known aliases keeps its own spelling as the label.
  EXPECT_EQ(list(std::nullopt, std::vector<std::string>{"documentos"}).label, "documentos");
  auto photos = list(std::nullopt, std::vector<std::string>{"/photos 2024/"});
  EXPECT_EQ(photos.label, "photos 2024");
  // The last component counts too, so the file named "photos 2024" is listed beside the folder's
  // content.
  EXPECT_EQ(names(photos), (std::vector<std::string>{"a.jpg", "photos 2024"}));
  // An inner slash, 81 characters or blanks alone make a name unusable: no files and an empty
  // label, but no error.
  for (std::string bad : {std::string("a/b"), std::string(81, 'a'), std::string("   ")}) {
    auto p = list(std::nullopt, std::vector<std::string>{bad});
    EXPECT_TRUE(p.files.empty());
    EXPECT_EQ(p.label, "");
  }
}

TEST_F(Listing, PrefixesAreNormalisedGatedAndEscaped) {
  // When both are given, the prefix wins over the folder names. Backslashes become slashes, and
  // outer spaces and trailing separators go.
  auto p = list(std::string(" \\home\\u\\Downloads\\\\ "), std::vector<std::string>{"Desktop"});
  EXPECT_EQ(p.label, "/home/u/Downloads");
  EXPECT_EQ(names(p), (std::vector<std::string>{"a.pdf", "b.pdf"}));
  auto outside = list(std::string("/etc"), std::nullopt);
  EXPECT_EQ(outside.label, "/etc");
  EXPECT_EQ(outside.total, 0u);
  // "%" and "_" in a prefix are literal characters, not wildcards.
  auto literal = list(std::string("/home/u/100%_done"), std::nullopt);
  EXPECT_EQ(names(literal), (std::vector<std::string>{"e.txt"}));
  EXPECT_EQ(list(std::string("/HOME/U"), std::nullopt).total, 9u);
  EXPECT_EQ(list(std::string("/home/uu"), std::nullopt).total, 0u);
  EXPECT_EQ(list(std::string("//"), std::nullopt).label, "");
  // The explicit length keeps the NUL inside the string; such a prefix is refused, as its empty
  // label shows.
  EXPECT_EQ(list(std::string("/home/u\0x", 9), std::nullopt).label, "");
}

TEST_F(Listing, LimitsAndTotals) {
  // A limit of 0 is raised to 1.
  EXPECT_EQ(list(std::string("/home/u"), std::nullopt, 0).files.size(), 1u);
  auto all = list(std::string("/home/u"), std::nullopt, 200);
  EXPECT_EQ(all.files.size(), 9u);
  EXPECT_EQ(all.total, 9u);
  EXPECT_EQ(all.files[0].path, "/home/u/100%_done/e.txt");  // byte order of the path
}

TEST_F(Listing, ProjectFoldersAreListedOnlyForTheirProject) {
  auto own = db().insert_source_root("/proj", "proj", "project")->id;
  auto p = *db().create_project("P", "");
  ASSERT_TRUE(db().link_project_root(p.id, own));
  ASSERT_TRUE(db().apply_source_file_updates(own, {{"/proj/Downloads/z.pdf", "z.pdf", "c", 0, 0}}, {}));
  EXPECT_EQ(list(std::string("/proj"), std::nullopt).total, 0u);
  EXPECT_EQ(list(std::string("/proj"), std::nullopt, 40, p.id).total, 1u);
  EXPECT_EQ(list(std::nullopt, std::vector<std::string>{"Downloads"}).total, 3u);
  // A project's files are added to the global ones: three from the two download folders, plus
  // z.pdf.
  EXPECT_EQ(list(std::nullopt, std::vector<std::string>{"Downloads"}, 40, p.id).total, 4u);
}

}  // namespace
}  // namespace quorel
