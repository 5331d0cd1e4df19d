// The search's full-text rank against the engine's own bm25 on the same rows.
#include <gtest/gtest.h>

#include <format>
#include <string>
#include <vector>

#include "db/fts_rank.hpp"
#include "db/sqlite.hpp"

namespace quorel {
namespace {

struct Memory {
  sqlite3* conn = nullptr;
  Memory() { sqlite3_open(":memory:", &conn); }
  ~Memory() { sqlite3_close(conn); }
};

std::vector<double> column_doubles(sqlite3* conn, const std::string& sql, const std::vector<std::string>& binds) {
  auto stmt = db::Stmt::prepare(conn, sql);
  EXPECT_TRUE(stmt) << stmt.error();
  if (!stmt) return {};
  for (std::size_t i = 0; i < binds.size(); ++i) stmt->bind(static_cast<int>(i + 1), binds[i]);
  std::vector<double> out;
  for (;;) {
    auto row = stmt->step();
    EXPECT_TRUE(row) << row.error();
    if (!row || !*row) return out;
    out.push_back(sqlite3_column_double(stmt->raw(), 0));
  }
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
  } cases[] = {
      {{R"("projet"*)"}, {{R"("projet"*)", 1}}},
      {{R"("projet"*)"}, {{R"(("projet" OR "projets"))", 2}}},
      {{R"("projet"*)", R"("budget"*)"}, {{R"("projet"*)", 1}, {R"("budget"*)", 1}}},
      {{R"("projet"*)", R"("budget"*)"}, {{R"(("projet" OR "projets"))", 2}, {R"(("budget"))", 1}}},
      {{R"("l ete"*)"}, {{R"("l ete"*)", 1}}},
      {{R"("du"*)", R"("projet"*)"}, {{R"(("du"))", 1}, {R"(("projets" OR "projet"))", 2}}},
  };
  for (const auto& c : cases) {
    std::string prefix_match, match, args;
    for (const auto& p : c.prefixes) prefix_match += std::format("{}{}", prefix_match.empty() ? "" : " ", p);
    for (std::size_t i = 0; i < c.groups.size(); ++i) {
      match += std::format("{}{}", i ? " AND " : "", c.groups[i].first);
      auto n = column_doubles(m.conn, "SELECT count(*) FROM t WHERE t MATCH ?1", {c.prefixes[i]});
      args += std::format(", {}, {}", static_cast<long long>(n.at(0)), c.groups[i].second);
    }
    auto engine = column_doubles(m.conn, "SELECT bm25(t) FROM t WHERE t MATCH ?1 ORDER BY rowid", {prefix_match});
    auto ours = column_doubles(
        m.conn, std::format("SELECT {}(t{}) FROM t WHERE t MATCH ?1 ORDER BY rowid", db::kRankFunction, args), {match});
    ASSERT_FALSE(engine.empty()) << match;
    EXPECT_EQ(ours, engine) << match;
  }
}

TEST(FtsRank, RefusesACountListThatDoesNotFitThePhrases) {
  Memory m;
  ASSERT_TRUE(db::install_rank_function(m.conn));
  ASSERT_TRUE(db::exec(m.conn, "CREATE VIRTUAL TABLE t USING fts5(content); INSERT INTO t VALUES ('a b');"));
  auto stmt = db::Stmt::prepare(m.conn, std::format("SELECT {}(t, 1, 1) FROM t WHERE t MATCH 'a b'", db::kRankFunction));
  ASSERT_TRUE(stmt);
  EXPECT_FALSE(stmt->step());
}

}  // namespace
}  // namespace quorel
