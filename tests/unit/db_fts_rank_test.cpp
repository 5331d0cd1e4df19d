// The search's full-text rank against the engine's own bm25 on the same rows.
#include <gtest/gtest.h>

#include <chrono>
#include <format>
#include <string>
#include <vector>

#include "db/doc_lengths.hpp"
#include "db/fts_rank.hpp"
#include "db/sqlite.hpp"

namespace quorel {
namespace {

// Builds small FTS5 tables in memory and checks that the installed rank function returns exactly
// the doubles of SQLite's bm25 for the same rows. The function takes the table, a text of number
// pairs and, in one test, a pointer to kept row lengths. A pair holds the rows matching a typed
// prefix and the phrases standing for it in the MATCH expression. Row lengths come from a list
// that watches the connection, is filled by read steps and is used only while fresh. Memory owns
// the connection, so it is declared first and outlives whatever uses it.
struct Memory {
  sqlite3* conn = nullptr;
  Memory() { sqlite3_open(":memory:", &conn); }
  ~Memory() { sqlite3_close(conn); }
};

// The first column of every row, or the rows before a failure.
std::vector<double> first_column(db::Stmt& stmt) {
  std::vector<double> out;
  for (;;) {
    auto row = stmt.step();
    EXPECT_TRUE(row) << row.error();
    // A failed step ends the loop just as the last row does; the expectation above is what tells
    // the two apart.
    if (!row || !*row) return out;
    out.push_back(sqlite3_column_double(stmt.raw(), 0));
  }
}

// SQL that does not prepare gives an empty list. Two empty lists compare equal, so callers check
// that the engine's list has rows before comparing.
std::vector<double> column_doubles(sqlite3* conn, const std::string& sql, const std::vector<std::string>& binds) {
  auto stmt = db::Stmt::prepare(conn, sql);
  EXPECT_TRUE(stmt) << stmt.error();
  if (!stmt) return {};
  for (std::size_t i = 0; i < binds.size(); ++i) stmt->bind(static_cast<int>(i + 1), binds[i]);
  return first_column(*stmt);
}

TEST(FtsRank, EqualsTheEnginesBm25GivenEachPhrasesRowCount) {
  Memory m;
  ASSERT_TRUE(db::install_rank_function(m.conn));
  ASSERT_TRUE(db::exec(m.conn,
                       "CREATE VIRTUAL TABLE t USING fts5(content, name, id UNINDEXED, "
                       "tokenize = 'unicode61 remove_diacritics 2');"
                       "INSERT INTO t VALUES ('budget projet projet été', 'a.txt', 1);"
                       "INSERT INTO t VALUES ('le budget du projets', 'budget.txt', 2);"
                       "INSERT INTO t VALUES ('l''été du projet, rien d''autre ici du tout', 'c', 3);"
                       "INSERT INTO t VALUES ('projet', 'projet', 4);"
                       "INSERT INTO t VALUES ('autre chose', 'd', 5);"));
  // Each typed word as its prefix phrase, and as the search may write it: the OR of the exact
  // phrases of the terms with that prefix ("projet" and "projets" here).
  struct Case {
    std::vector<std::string> prefixes;
    std::vector<std::pair<std::string, int>> groups;  // expression, phrases in it
  };
  // More words than a call of SQLite takes arguments.
  auto many_words = [] {
    // 40 rounds of two words make 80 groups, so 160 numbers travel in one text argument.
    Case c;
    for (int i = 0; i < 40; ++i)
      for (const char* w : {"projet", "ete"}) {
        c.prefixes.push_back(std::format(R"("{}"*)", w));
        c.groups.push_back({std::format(R"("{}"*)", w), 1});
      }
    return c;
  };
  // An OR group has to name every term in the table with its prefix, or it would match fewer rows
  // than the prefix does. "l ete" is one phrase of two tokens: it meets "l'été" because the
  // tokenizer splits at the apostrophe and removes accents.
  const Case cases[] = {
      {{R"("projet"*)"}, {{R"("projet"*)", 1}}},
      {{R"("projet"*)"}, {{R"(("projet" OR "projets"))", 2}}},
      {{R"("projet"*)", R"("budget"*)"}, {{R"("projet"*)", 1}, {R"("budget"*)", 1}}},
      {{R"("projet"*)", R"("budget"*)"}, {{R"(("projet" OR "projets"))", 2}, {R"(("budget"))", 1}}},
      {{R"("l ete"*)"}, {{R"("l ete"*)", 1}}},
      {{R"("du"*)", R"("projet"*)"}, {{R"(("du"))", 1}, {R"(("projets" OR "projet"))", 2}}},
      many_words(),
  };
  for (const auto& c : cases) {
    std::string prefix_match, match, counts;
    for (const auto& p : c.prefixes) prefix_match += std::format("{}{}", prefix_match.empty() ? "" : " ", p);
    for (std::size_t i = 0; i < c.groups.size(); ++i) {
      // FTS5 reads a space between plain phrases as AND, but not beside a parenthesised group, so
      // here the operator is written out.
      match += std::format("{}{}", i ? " AND " : "", c.groups[i].first);
      auto n = column_doubles(m.conn, "SELECT count(*) FROM t WHERE t MATCH ?1", {c.prefixes[i]});
      // With "projet" as an OR of two terms and "budget" as one, the prefixes match 4 and 2 rows,
      // which gives "4 2 2 1".
      counts += std::format("{}{} {}", i ? " " : "", static_cast<long long>(n.at(0)), c.groups[i].second);
    }
    auto engine = column_doubles(m.conn, "SELECT bm25(t) FROM t WHERE t MATCH ?1 ORDER BY rowid", {prefix_match});
    auto ours = column_doubles(
        m.conn, std::format("SELECT {}(t, ?2) FROM t WHERE t MATCH ?1 ORDER BY rowid", db::kRankFunction),
        {match, counts});
    // Without this check, a query matching nothing on both sides would pass.
    ASSERT_FALSE(engine.empty()) << match;
    // The doubles are compared without tolerance, so even a change in the order of the
    // floating-point operations can fail here.
    EXPECT_EQ(ours, engine) << match;
  }
}

// The rank with the kept row lengths, in rowid order, or an empty list on failure.
std::vector<double> ranks_with_lengths(sqlite3* conn, const db::DocLengths* lengths, long long rows) {
  // For three matching rows the count text is '3 1': three rows, one phrase.
  auto stmt = db::Stmt::prepare(
      conn, std::format("SELECT {}(t, '{} 1', ?2) FROM t WHERE t MATCH ?1 ORDER BY rowid", db::kRankFunction, rows));
  EXPECT_TRUE(stmt) << stmt.error();
  if (!stmt) return {};
  stmt->bind(1, R"("projet"*)");
  // The type string must be the one the rank function asks for, or SQLite hands it a null pointer.
  // No destructor is given, so the list stays the caller's and must outlive the statement.
  sqlite3_bind_pointer(stmt->raw(), 2, const_cast<db::DocLengths*>(lengths), db::kDocLengthsPointer, nullptr);
  return first_column(*stmt);
}

TEST(FtsRank, KeptRowLengthsGiveTheEnginesBm25AndAreDroppedByEveryWrite) {
  Memory m;
  ASSERT_TRUE(db::install_rank_function(m.conn));
  db::DocLengths lengths("t");
  lengths.watch(m.conn);
  ASSERT_TRUE(db::exec(m.conn,
                       "CREATE VIRTUAL TABLE t USING fts5(content, name, id UNINDEXED, "
                       "tokenize = 'unicode61 remove_diacritics 2');"
                       "INSERT INTO t VALUES ('budget projet projet été', 'a.txt', 1);"
                       "INSERT INTO t VALUES ('le budget du projets', 'budget.txt', 2);"
                       "INSERT INTO t VALUES ('projet', 'projet', 4);"));
  // Requires first that no list is held, which proves that the write before the call dropped it,
  // then reads a new one. Ten seconds is ample for these few rows to be read in a single step.
  auto same_as_engine = [&](const char* when) {
    ASSERT_EQ(lengths.fresh(), nullptr) << when;
    auto read = lengths.read_step(m.conn, std::chrono::seconds(10));
    ASSERT_TRUE(read) << when;
    ASSERT_EQ(*read, db::DocLengths::Reading::ready) << when;
    ASSERT_NE(lengths.fresh(), nullptr) << when;
    auto rows = column_doubles(m.conn, "SELECT count(*) FROM t WHERE t MATCH '\"projet\"*'", {});
    auto engine = column_doubles(m.conn, "SELECT bm25(t) FROM t WHERE t MATCH '\"projet\"*' ORDER BY rowid", {});
    ASSERT_FALSE(engine.empty()) << when;
    EXPECT_EQ(ranks_with_lengths(m.conn, lengths.fresh(), static_cast<long long>(rows.at(0))), engine) << when;
  };
  same_as_engine("first read");
  EXPECT_EQ(lengths.length(1), 6);  // "budget projet projet été" and "a.txt"
  // Lengths go by rowid, not by the id column: the third row inserted has id 4 and one token in
  // each indexed column. There is no rowid 4 yet, hence the empty answer below.
  EXPECT_EQ(lengths.length(3), 2);
  EXPECT_EQ(lengths.length(4), std::nullopt);
  // Each kind of write changes a row's length; every one must drop the kept list.
  const char* writes[] = {
      "UPDATE t SET content = 'projet et encore bien des mots autour du projet' WHERE rowid = 1",
      "INSERT INTO t VALUES ('un projet de plus, plus long que les autres', 'e', 5)",
      "DELETE FROM t WHERE rowid = 2",
      "DELETE FROM t; INSERT INTO t VALUES ('projet seul', 'f', 6); INSERT INTO t VALUES ('rien', 'projet', 7)",
  };
  // The writes build on each other, and each round leaves a fresh list for the next write to drop.
  for (const char* write : writes) {
    ASSERT_TRUE(db::exec(m.conn, write)) << write;
    same_as_engine(write);
  }
  // A list read before a write the transaction then takes back is read again.
  ASSERT_TRUE(db::exec(m.conn, "BEGIN; INSERT INTO t VALUES ('projet', 'g', 8); ROLLBACK;"));
  same_as_engine("rolled back");
}

TEST(FtsRank, AReadingOfRowLengthsInStepsStartsOverAfterAWriteBetweenThem) {
  Memory m;
  db::DocLengths lengths("t");
  lengths.watch(m.conn);
  ASSERT_TRUE(db::exec(m.conn,
                       "CREATE VIRTUAL TABLE t USING fts5(content);"
                       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
                       "INSERT INTO t SELECT 'mot ' || i FROM n;"));
  using Reading = db::DocLengths::Reading;
  auto step = [&] {
    // With no time allowed, each call does only the least a step may do, so the reading is spread
    // over several calls.
    auto read = lengths.read_step(m.conn, std::chrono::microseconds(0));
    EXPECT_TRUE(read);
    return read ? *read : Reading::interrupted;
  };
  EXPECT_EQ(step(), Reading::going_on);  // a step reads a few hundred rows at least
  ASSERT_TRUE(db::exec(m.conn, "UPDATE t SET content = 'un deux trois' WHERE rowid = 900"));
  // The step that follows the write gives up the partial reading instead of mixing lengths from
  // before and after it.
  EXPECT_EQ(step(), Reading::interrupted);
  EXPECT_EQ(lengths.fresh(), nullptr);
  Reading last = Reading::going_on;
  // Bounded so that a reading that never finishes fails the test instead of hanging it; 1000 rows
  // in ten steps need at least 100 a step.
  for (int i = 0; i < 10 && last == Reading::going_on; ++i) last = step();
  ASSERT_EQ(last, Reading::ready);
  ASSERT_NE(lengths.fresh(), nullptr);
  EXPECT_EQ(lengths.length(900), 3);  // read after the write, from the start
  EXPECT_EQ(lengths.length(1000), 2);
}

TEST(FtsRank, RefusesACountListThatDoesNotFitThePhrases) {
  Memory m;
  ASSERT_TRUE(db::install_rank_function(m.conn));
  ASSERT_TRUE(db::exec(m.conn, "CREATE VIRTUAL TABLE t USING fts5(content); INSERT INTO t VALUES ('a b');"));
  // 'a b' holds two phrases, so a fitting list would be "1 1 1 1". These cover one phrase only,
  // end in half a pair, hold a non-number, are empty, or add up to three phrases.
  for (const char* counts : {"1 1", "1 1 1", "1 x 1 1", "", "1 1 1 2"}) {
    auto stmt = db::Stmt::prepare(
        m.conn, std::format("SELECT {}(t, '{}') FROM t WHERE t MATCH 'a b'", db::kRankFunction, counts));
    ASSERT_TRUE(stmt);
    // The statement prepares well in each case; the refusal comes when the function runs on the
    // first row.
    EXPECT_FALSE(stmt->step()) << counts;
  }
}

}  // namespace
}  // namespace quorel
