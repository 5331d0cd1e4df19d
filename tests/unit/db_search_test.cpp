// Full-text search over files, messages, conversation titles and memories.
#include <format>
#include <map>

#include "support/db_fixture.hpp"

namespace quorel {
namespace {

using testing::StoreTest;

// Blanks, U+3000 included, separate the terms, and each term becomes a quoted phrase followed by a
// star, the FTS5 form of a prefix match. Punctuation inside a term turns into a space, so e-mail
// becomes the phrase "e mail", while punctuation at the edges vanishes, as in 50%. The quotes keep
// AND, OR and NOT from acting as operators. The underscore counts as a word character, and a query
// with no term left gives no expression at all.
TEST(DbSearchTerms, MatchExpressionQuotesEveryTermAsAPrefixPhrase) {
  struct Case {
    std::string query;
    std::optional<std::string> expr;
  } cases[] = {
      {"l'été 2024", R"("l été"* "2024"*)"},
      {"50%", R"("50"*)"},
      {"?!", std::nullopt},
      {"  ", std::nullopt},
      {"AND OR NOT", R"("AND"* "OR"* "NOT"*)"},
      {"e-mail", R"("e mail"*)"},
      {"__", R"("__"*)"},
      {"\"quoted\" (x*) a:b", R"("quoted"* "x"* "a b"*)"},
      {"Zürich\u3000東京", R"("Zürich"* "東京"*)"},
  };
  for (const auto& c : cases) EXPECT_EQ(Db::fts_match_query(c.query), c.expr) << c.query;
}

// 400 two-byte letters pass uncut, so the limit is in characters, not in the 800 bytes they fill.
// A trailing newline is removed before counting and brings no ellipsis; a 401st character is
// replaced by one.
TEST(DbSearchTerms, SnippetsCollapseWhitespaceAndCutByCharacters) {
  EXPECT_EQ(Db::clip_snippet("  a\n\tb   c "), "a b c");
  std::string exact;
  for (int i = 0; i < 400; ++i) exact += "é";
  EXPECT_EQ(Db::clip_snippet(exact + "\n"), exact);
  EXPECT_EQ(Db::clip_snippet(exact + "x"), exact + "…");
}

// The helpers hide the store calls so that a test states only what it searches. New folders are
// global and new chats are not ephemeral unless a test says so, which makes their contents
// searchable by default.
class Search : public StoreTest {
 protected:
  std::string root(const std::string& path, const std::string& scope = "global") {
    return db().insert_source_root(path, path, scope)->id;
  }
  // The name is what follows the last slash; without a slash, rfind gives npos, which wraps to 0
  // when 1 is added, and the whole path is used. Giving a known path again replaces its content,
  // which the test of a rewritten file relies on. A failed ASSERT leaves this helper only, not the
  // test that called it.
  void file(const std::string& root_id, const std::string& path, const std::string& content) {
    std::string name = path.substr(path.rfind('/') + 1);
    ASSERT_TRUE(db().apply_source_file_updates(root_id, {{path, name, content, 0, 0}}, {}));
  }
  Conversation chat(const std::string& title, bool ephemeral = false) {
    return *db().create_conversation(title, std::nullopt, std::nullopt, ephemeral);
  }
  // A failed search is recorded as a test failure and answered with an empty page, so the calling
  // test can go on without dereferencing an error.
  SourceSearchPage search(const std::string& q, std::uint32_t limit = 20, std::uint32_t offset = 0,
                          const std::string& scope = "all", std::optional<std::string> project = {}) {
    auto page = db().search_sources(q, limit, offset, scope, project);
    EXPECT_TRUE(page) << page.error();
    return page ? *page : SourceSearchPage{};
  }
  // The order of the hits is kept, so comparing this list checks how the groups follow one another
  // as well as their sizes.
  static std::vector<std::string> kinds(const SourceSearchPage& p) {
    std::vector<std::string> out;
    for (auto& h : p.hits) out.push_back(h.kind);
    return out;
  }
};

// The message holds just "é", so the last check has something to find while the refused queries
// must answer with an empty page and no error. The minimum length is two bytes after trimming: "a"
// has one, "é" has two in UTF-8.
TEST_F(Search, ShortAndPunctuationQueriesAnswerAnEmptyPage) {
  auto c = chat("é");
  ASSERT_TRUE(db().add_message(c.id, "user", "é"));
  for (std::string q : {"a", " a ", "?!", ""}) {
    auto p = search(q);
    EXPECT_TRUE(p.hits.empty()) << q;
    EXPECT_EQ(p.total, 0u);
  }
  EXPECT_EQ(search("é").total, 1u);  // two bytes are enough
}

TEST_F(Search, OperatorWordsHyphensAndApostrophesAreSearchable) {
  auto r = root("/docs");
  file(r, "/docs/a.txt", "Rendez-vous l'été AND NOT dehors e-mail");
  file(r, "/docs/b.txt", "rien");
  for (std::string q : {"AND", "NOT dehors", "OR", "rendez-vous", "l'été", "e-mail", "ete"}) {
    auto p = search(q, 20, 0, "files");
    // No word in either file starts with "or", so zero hits is right for a plain word; read as an
    // operator, it would have made the query malformed.
    if (q == "OR") {
      EXPECT_EQ(p.total, 0u);
      continue;
    }
    ASSERT_EQ(p.hits.size(), 1u) << q;
    EXPECT_EQ(p.hits[0].path, "/docs/a.txt");
  }
}

// The word is spread over files, messages and a memory, and "Plan" is left without it, so no
// conversation hit appears in the first search. The kinds come in a fixed order: files, messages,
// titles, memories.
TEST_F(Search, HitFormsTitlesAndSnippets) {
  auto r = root("/docs");
  file(r, "/docs/Scan.JPG", "Scan.JPG");
  file(r, "/docs/notes.jpeg.txt", "Scan du\n\ndossier");
  auto c = chat("Plan");
  ASSERT_TRUE(db().add_message(c.id, "assistant", "le scan   est prêt"));
  ASSERT_TRUE(db().add_message(c.id, "system", "scan système"));
  auto p = *db().create_project("Maison", "");
  ASSERT_TRUE(db().add_project_memory(p.id, "Le scanner est au grenier"));
  auto page = search("scan");
  ASSERT_EQ(kinds(page), (std::vector<std::string>{"file", "file", "message", "message", "memory"}));
  EXPECT_EQ(page.total, 4u);  // files and messages only
  for (auto& h : page.hits) {
    if (h.kind == "file" && h.title == "Scan.JPG") {
      // The stored content of this image is just its name, and the hit shows a fixed sentence in
      // its place. The other file has .jpeg in the middle of its name but ends in .txt, so its
      // text is shown as usual.
      EXPECT_EQ(h.snippet, "Image - recherche par nom de fichier");
    }
    if (h.kind == "file" && h.title == "notes.jpeg.txt") {
      EXPECT_EQ(h.snippet, "Scan du dossier");
    }
    // The hits are told apart by how their snippets begin, because the order of the two messages
    // is not fixed by this test.
    if (h.kind == "message" && h.snippet.starts_with("le")) {
      EXPECT_EQ(h.title, "Plan (Assistant)");
      EXPECT_EQ(h.snippet, "le scan est prêt");
      EXPECT_EQ(h.conversation_id, c.id);
    }
    if (h.kind == "message" && h.snippet.starts_with("scan")) {
      EXPECT_EQ(h.title, "Plan (Système)");
    }
    if (h.kind == "memory") {
      EXPECT_EQ(h.title, "Mémoire - Maison");
      EXPECT_EQ(h.project_id, p.id);
    }
  }
  // The three letters begin only the conversation's title; the speaker's label seen in message
  // titles is absent here, as the hit stands for the whole conversation.
  auto titles = search("pla");
  ASSERT_EQ(kinds(titles), (std::vector<std::string>{"conversation"}));
  EXPECT_EQ(titles.hits[0].snippet, "Discussion");
  EXPECT_EQ(titles.hits[0].conversation_id, c.id);
}

// SQLite takes at most 127 arguments in a call: a query of many words still ranks as one.
TEST_F(Search, AQueryOfManyWordsFindsTheTextThatHoldsThemAll) {
  // The words alternate between "longmot0" and "mot1" forms, 150 in all. The second file holds
  // only mot1 and mot3, so it would show up if matching some of the words were enough.
  std::string words;
  for (int i = 0; i < 150; ++i) words += std::format("{}mot{} ", i % 2 ? "" : "long", i);
  auto r = root("/docs");
  file(r, "/docs/long.txt", words);
  file(r, "/docs/other.txt", "mot1 mot3 rien d'autre");
  ASSERT_TRUE(db().add_message(chat("Long").id, "user", words));
  auto page = search(words, 20, 0, "all");
  EXPECT_EQ(kinds(page), (std::vector<std::string>{"file", "message"}));
  EXPECT_EQ(page.total, 2u);
  ASSERT_FALSE(page.hits.empty());
  EXPECT_EQ(page.hits[0].path, "/docs/long.txt");
}

// The word is in both the title and the message, so either way of finding the conversation would
// make this fail.
TEST_F(Search, EphemeralConversationsAreNeverFound) {
  auto e = chat("secret plan", true);
  ASSERT_TRUE(db().add_message(e.id, "user", "secret plan"));
  auto p = search("secret");
  EXPECT_TRUE(p.hits.empty());
  EXPECT_EQ(p.total, 0u);
}

TEST_F(Search, EphemeralMessagesAreLeftOutBesideOthersInTheCountAndThePage) {
  auto kept = chat("gardé");
  auto e = chat("éphémère", true);
  // The two conversations are written in turn, so the excluded messages lie between the kept ones.
  // The total must be 3, not 6, which shows that the exclusion applies to the count as well as to
  // the page.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(db().add_message(e.id, "user", "secret " + std::to_string(i)));
    ASSERT_TRUE(db().add_message(kept.id, "user", "secret gardé " + std::to_string(i)));
  }
  auto p = search("secret", 20, 0, "chats");
  EXPECT_EQ(p.total, 3u);
  ASSERT_EQ(p.hits.size(), 3u);
  for (auto& h : p.hits) EXPECT_EQ(h.conversation_id, kept.id);
}

TEST_F(Search, ScopesPagingAndTotals) {
  auto r = root("/docs");
  for (int i = 0; i < 30; ++i) file(r, "/docs/f" + std::to_string(i) + ".txt", "budget " + std::string(i, 'x'));
  auto c = chat("budget annuel");
  for (int i = 0; i < 25; ++i) ASSERT_TRUE(db().add_message(c.id, "user", "budget " + std::to_string(i)));
  auto p = *db().create_project("P", "");
  ASSERT_TRUE(db().add_project_memory(p.id, "budget serré"));

  auto all = search("budget", 10);
  // 30 files and 25 messages make 55; the title and the memory appear among the hits but are not
  // counted.
  EXPECT_EQ(all.total, 55u);
  EXPECT_EQ(all.hits.size(), 10u + 10u + 1u + 1u);  // files, messages, the title, the memory

  auto files = search("budget", 10, 0, "files");
  EXPECT_EQ(files.total, 30u);
  EXPECT_EQ(kinds(files), std::vector<std::string>(10, "file"));

  auto chats = search("budget", 10, 0, "chats");
  EXPECT_EQ(chats.total, 25u);
  EXPECT_EQ(kinds(chats), std::vector<std::string>(10, "message"));
  // Skipping 20 of the 25 messages leaves five.
  auto last = search("budget", 10, 20, "chats");
  EXPECT_EQ(kinds(last), std::vector<std::string>(5, "message"));  // no titles or memories after page 1
  // Messages 1 to 10 and 11 to 20 must have no id in common, which needs the same order in both
  // searches.
  auto first_ids = search("budget", 10, 0, "chats").hits, second_ids = search("budget", 10, 10, "chats").hits;
  for (auto& a : first_ids)
    for (auto& b : second_ids) EXPECT_NE(a.id, b.id);

  // A limit of 0 is raised to 1.
  EXPECT_EQ(search("budget", 0, 0, "files").hits.size(), 1u);
  EXPECT_EQ(search("budget", 500, 0, "files").hits.size(), 30u);
  EXPECT_TRUE(search("budget", 20, 10000, "files").hits.empty());  // offset 500
  // Scope names are case-sensitive: "FILES" is not "files", so it gives the 10 + 10 + 1 + 1 hits
  // of a search over everything.
  EXPECT_EQ(search("budget", 10, 0, "FILES").hits.size(), 22u);     // any other scope is all
}

// The two best texts are the first and the last inserted, around 1100 weaker ones. A ranking that
// looked at only part of the matches, from either end, would miss one of them. The total is 1 +
// 1100 + 1 = 1102.
TEST_F(Search, AWordInOverAThousandFilesIsRankedAndCountedOverEveryMatchAndPagedWithoutRepeats) {
  auto r = root("/many");
  std::vector<SourceFileUpdate> files;
  files.push_back({"/many/oldest", "oldest", "commun commun commun commun", 0, 0});  // the best, read first
  for (int i = 0; i < 1100; ++i)
    files.push_back({"/many/" + std::to_string(i), "n", "commun " + std::string(40, 'y') + " texte " + std::to_string(i), 0, 0});
  files.push_back({"/many/best", "best", "commun commun commun", 0, 0});  // the newest match
  ASSERT_TRUE(db().apply_source_file_updates(r, files, {}));
  auto first = search("commun", 20, 0, "files");
  EXPECT_EQ(first.total, 1102u);
  ASSERT_EQ(first.hits.size(), 20u);
  EXPECT_EQ(first.hits[0].title, "oldest");
  EXPECT_EQ(first.hits[1].title, "best");
  auto second = search("commun", 20, 20, "files");
  ASSERT_EQ(second.hits.size(), 20u);
  for (auto& a : first.hits)
    for (auto& b : second.hits) EXPECT_NE(a.id, b.id);
}

// Pages of 24 past the 500th match: each match comes once, and the pages end with the matches.
TEST_F(Search, EveryMatchIsReachableOnceThroughPagesPastTheFiveHundredth) {
  auto r = root("/inc");
  std::vector<SourceFileUpdate> files;
  // The word occurs once in each of these very similar texts, so their ranks can be equal; paging
  // without repeats then needs a steady order among equals.
  for (int i = 0; i < 600; ++i)
    files.push_back({std::format("/inc/h{}.h", i), "h", "#define X" + std::to_string(i) + std::string(i % 9, 'y'), 0, 0});
  ASSERT_TRUE(db().apply_source_file_updates(r, files, {}));
  std::map<std::string, int> seen;
  std::uint32_t offset = 0;
  // 600 matches fill 25 pages of 24. The next page, at offset 600, is empty and ends the loop
  // before offset grows again, which is why offset is exactly 600 afterwards. The total must stay
  // the same on each page, the empty one included.
  for (;; offset += 24) {
    auto page = search("define", 24, offset, "files");
    ASSERT_EQ(page.total, 600u);
    if (page.hits.empty()) break;
    for (auto& h : page.hits) ++seen[h.id];
  }
  EXPECT_EQ(offset, 600u);
  EXPECT_EQ(seen.size(), 600u);
  for (auto& [id, times] : seen) EXPECT_EQ(times, 1) << id;
}

TEST_F(Search, AFileRewrittenBetweenTwoSearchesOfACommonWordIsRankedByItsNewLength) {
  // Enough matches for the search to keep every file's length between searches.
  auto r = root("/many");
  std::vector<SourceFileUpdate> files;
  std::string filler;
  for (int i = 0; i < 300; ++i) filler += " mot" + std::to_string(i);
  // The word is there once among 300 others, against once in three words for the 2100 other files,
  // so this file ranks too low for the first page.
  files.push_back({"/many/long", "long", "commun" + filler, 0, 0});
  for (int i = 0; i < 2100; ++i) files.push_back({"/many/" + std::to_string(i), "n", "commun texte " + std::to_string(i), 0, 0});
  ASSERT_TRUE(db().apply_source_file_updates(r, files, {}));
  auto before = search("commun", 20, 0, "files");
  ASSERT_EQ(before.total, 2101u);
  for (auto& h : before.hits) EXPECT_NE(h.title, "long");
  // Now the text is six words, all of them the searched one. Ranked with the old length of 301
  // words, it could fall short of first place, so a remembered length must be renewed when a file
  // changes.
  file(r, "/many/long", "commun commun commun commun commun commun");
  auto after = search("commun", 20, 0, "files");
  ASSERT_FALSE(after.hits.empty());
  EXPECT_EQ(after.hits[0].title, "long");
}

// The message takes the first place, then titles, then memories fill what the limit leaves. With a
// limit of 2 the title takes the last place and the memory is dropped.
TEST_F(Search, ChatsScopeShowsTitlesAndMemoriesOnlyWhenMessagesLeaveRoom) {
  auto c = chat("voyage");
  ASSERT_TRUE(db().add_message(c.id, "user", "voyage"));
  auto p = *db().create_project("P", "");
  ASSERT_TRUE(db().add_project_memory(p.id, "voyage prévu"));
  EXPECT_EQ(kinds(search("voyage", 20, 0, "chats")), (std::vector<std::string>{"message", "conversation", "memory"}));
  EXPECT_EQ(kinds(search("voyage", 2, 0, "chats")), (std::vector<std::string>{"message", "conversation"}));
}

// None of these titles or memories holds an underscore, so finding them means that underscores act
// there as wildcards, as in SQL LIKE. The full-text index takes them literally and finds nothing,
// hence the total of 0. The ephemeral chat stays out although its title fits too.
TEST_F(Search, UnderscoresMatchEveryTitleAndMemoryButNoText) {
  chat("un");
  chat("deux");
  chat("caché", true);
  auto p = *db().create_project("P", "");
  ASSERT_TRUE(db().add_project_memory(p.id, "fait"));
  auto page = search("__");
  EXPECT_EQ(kinds(page), (std::vector<std::string>{"conversation", "conversation", "memory"}));
  EXPECT_EQ(page.hits[0].title, "deux");  // most recently updated first
  EXPECT_EQ(page.total, 0u);
}

TEST_F(Search, ProjectFoldersWidenOnlyTheFileSearch) {
  auto global = root("/g");
  auto own = root("/p", "project");
  auto p = *db().create_project("P", "");
  ASSERT_TRUE(db().link_project_root(p.id, own));
  file(global, "/g/a.txt", "rapport");
  file(own, "/p/b.txt", "rapport");
  // Without a project, the folder of project scope is left out and only the global file is found.
  EXPECT_EQ(search("rapport", 20, 0, "files").total, 1u);
  // Naming the project adds its linked folder to the global ones rather than replacing them: 1 + 1
  // = 2.
  EXPECT_EQ(search("rapport", 20, 0, "files", p.id).total, 2u);
  // An unknown project is no error; it has no links, so the search covers the global folders
  // alone.
  EXPECT_EQ(search("rapport", 20, 0, "files", "nope").total, 1u);
}

}  // namespace
}  // namespace quorel
