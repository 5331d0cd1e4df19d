// JSON forms of the store's records and the reading of SourceHit lists.
#include <gtest/gtest.h>

#include "db/db.hpp"
#include "util/json.hpp"

namespace quorel {
namespace {

// The whole text is compared, so the order of the keys is part of the contract, as is writing null
// for a missing optional rather than dropping its key.
TEST(DbRecords, ConversationWritesAbsentFieldsAsNullInOrder) {
  Conversation c{"c1", "T", std::nullopt, std::nullopt, std::nullopt, false, false, "a", "b"};
  EXPECT_EQ(dump_compact(to_json(c)),
            R"({"id":"c1","title":"T","model_path":null,"system_prompt":null,"project_id":null,)"
            R"("pinned":false,"ephemeral":false,"created_at":"a","updated_at":"b"})");
}

// Two absent optionals of the same record are treated differently: conversation_id is written as
// null, while path disappears along with its key.
TEST(DbRecords, SourceHitLeavesOutAnAbsentPathButWritesNullIds) {
  SourceHit h{"file", "f", std::nullopt, "p", "T", "S", std::nullopt};
  EXPECT_EQ(dump_compact(to_json(h)),
            R"({"kind":"file","id":"f","conversation_id":null,"project_id":"p","title":"T","snippet":"S"})");
  h.path = "/x";
  // The expected ending is 12 characters long, closing brace included, so the cut compares just
  // the tail and shows that path is written last.
  EXPECT_EQ(dump_compact(to_json(h)).substr(dump_compact(to_json(h)).size() - 12), R"("path":"/x"})");
}

// An absent list and an empty one are distinct states: the first drops the local_sources key, the
// second writes []. Code that merged them would lose that difference.
TEST(DbRecords, MessageLeavesOutAbsentSourcesButKeepsAnEmptyList) {
  Message m{"m", "c", "user", "hi", "t", std::nullopt};
  EXPECT_EQ(dump_compact(to_json(m)), R"({"id":"m","conversation_id":"c","role":"user","content":"hi","created_at":"t"})");
  m.local_sources = std::vector<SourceHit>{};
  EXPECT_EQ(dump_compact(to_json(m)),
            R"({"id":"m","conversation_id":"c","role":"user","content":"hi","created_at":"t","local_sources":[]})");
}

TEST(DbRecords, ModelRootAndPagesKeepTheirKeyOrder) {
  // The size of -1 must come out unchanged, neither turned into null nor clamped to 0.
  ModelRecord m{"i", "n", "/p", "catalog:x", -1, std::nullopt, "t"};
  EXPECT_EQ(dump_compact(to_json(m)),
            R"({"id":"i","name":"n","path":"/p","source":"catalog:x","size_bytes":-1,"checksum":null,"created_at":"t"})");
  // 4294967295 is the largest 32-bit unsigned value; passing through a signed 32-bit integer would
  // turn it into -1.
  SourceRoot r{"i", "/p", "L", "global", "t", std::nullopt, 4294967295u};
  EXPECT_EQ(dump_compact(to_json(r)),
            R"({"id":"i","path":"/p","label":"L","scope":"global","created_at":"t","last_scan_at":null,"file_count":4294967295})");
  // Default-constructed pages still write each key, with an empty list, a zero total and, for
  // files, an empty label.
  EXPECT_EQ(dump_compact(to_json(SourceSearchPage{})), R"({"hits":[],"total":0})");
  EXPECT_EQ(dump_compact(to_json(IndexedFilePage{})), R"({"files":[],"total":0,"label":""})");
  EXPECT_EQ(dump_compact(to_json(ScanStats{"r", 1, 2})), R"({"root_id":"r","indexed":1,"skipped":2})");
}

// Reading is all or nothing: one bad entry, or text after the list, gives no list at all, which
// differs from a valid list with no hits. In the object form unknown keys such as score are
// ignored, but a missing snippet, a snippet that is a number or a repeated key is refused. The
// array form needs exactly seven elements, so the rows with six and eight both fail.
TEST(DbRecords, ParseLocalSourcesCases) {
  struct Case {
    std::optional<std::string> column;
    std::optional<std::size_t> hits;  // none: no list
  } cases[] = {
      {std::nullopt, std::nullopt},
      {"   ", std::nullopt},
      {"not json", std::nullopt},
      {"[]", 0},
      {" [] ", 0},
      {"[] x", std::nullopt},
      {R"([{"kind":"file","id":"f","title":"t","snippet":"s","score":0.5}])", 1},
      {R"([{"kind":"file","id":"f","title":"t","snippet":"s","path":null,"conversation_id":null}])", 1},
      {R"([{"kind":"file","id":"f","title":"t"}])", std::nullopt},
      {R"([{"kind":"file","id":"f","title":"t","snippet":"s","id":"g"}])", std::nullopt},
      {R"([{"kind":"file","id":"f","title":"t","snippet":5}])", std::nullopt},
      {R"([["message","m","c",null,"t","s",null]])", 1},
      {R"([["message","m","c",null,"t","s"]])", std::nullopt},
      {R"([["message","m","c",null,"t","s",null,"x"]])", std::nullopt},
      {R"({"kind":"file"})", std::nullopt},
  };
  for (const auto& c : cases) {
    std::optional<std::string_view> column;
    // The view points into the string held by the table row, which outlives the call.
    if (c.column) column = *c.column;
    auto hits = Db::parse_local_sources(column);
    // This must stop the test on a mismatch, because the size check below dereferences c.hits on
    // the strength of it.
    ASSERT_EQ(hits.has_value(), c.hits.has_value()) << c.column.value_or("NULL");
    if (hits) {
      EXPECT_EQ(hits->size(), *c.hits) << *c.column;
    }
  }
}

// Both forms may be mixed in one list. Writing the first hit back shows that score was not kept
// and that the ids missing from the input became null.
TEST(DbRecords, ExtraKeysAreDroppedAndTheArrayFormReadsInFieldOrder) {
  auto hits = Db::parse_local_sources(
      std::string_view(R"([{"kind":"file","id":"f","title":"t","snippet":"s","score":1},)"
                       R"(["message","m","c","p","T","S","/x"]])"));
  ASSERT_TRUE(hits && hits->size() == 2);
  EXPECT_EQ(dump_compact(to_json((*hits)[0])),
            R"({"kind":"file","id":"f","conversation_id":null,"project_id":null,"title":"t","snippet":"s"})");
  // The array form carries no keys, so position alone decides the field: reordering the fields of
  // SourceHit would change how such lists are read.
  EXPECT_EQ((*hits)[1], (SourceHit{"message", "m", "c", "p", "T", "S", "/x"}));
}

TEST(DbRecords, ReadingErrorsNameTheProblem) {
  // The second kind is refused by name rather than replacing the first, as many JSON readers would
  // let it do.
  EXPECT_EQ(source_hits_from_text(R"([{"kind":"a","id":"b","title":"c","snippet":"d","kind":"e"}])").error(),
            "duplicate field `kind`");
  EXPECT_EQ(source_hits_from_text(R"([{"kind":"a","id":"b","title":"c"}])").error(), "missing field `snippet`");
  // Five elements are given where seven are needed. Only part of the message is compared, so the
  // wording around it may vary.
  EXPECT_NE(source_hits_from_text(R"([["a","b",null,null,"c"]])").error().find("struct SourceHit with 7 elements"),
            std::string::npos);
  // A repeated key in two different objects is no duplicate.
  EXPECT_TRUE(source_hits_from_text(R"([{"kind":"a","id":"b","title":"c","snippet":"d"},)"
                                    R"({"kind":"a","id":"b","title":"c","snippet":"d"}])"));
}

}  // namespace
}  // namespace quorel
