// Indexed folders, project links, indexed files and their chunks.
#include <atomic>
#include <thread>

#include "support/db_fixture.hpp"

namespace quorel {
namespace {

using testing::StoreTest;

// Reads one value straight from the store file with SQL instead of through db(), so a test can
// check tables such as source_files_fts and source_chunks as they are stored. The value comes back
// as text, which is why counts are compared with strings such as "0" or "1/1/0".
std::string scalar(const std::string& sql) {
  return testing::sql_scalar(testing::shared_store_file(), testing::shared_store_key(), sql);
}

class Sources : public StoreTest {};

TEST_F(Sources, RootsAreAddedOnceAndScopesNormalised) {
  // The scope is matched exactly: "Project" with a capital is not "project" and falls back to
  // "global".
  auto a = *db().insert_source_root("/a", "A", "Project");
  EXPECT_EQ(a.scope, "global");
  EXPECT_EQ(a.last_scan_at, std::nullopt);
  // The path decides whether a root already exists. A second insertion of /a succeeds but returns
  // the first row unchanged, so the new label and scope are ignored.
  auto again = *db().insert_source_root("/a", "other", "project");
  EXPECT_EQ(again.id, a.id);
  EXPECT_EQ(again.label, "A");
  EXPECT_EQ(again.created_at, a.created_at);
  auto b = *db().insert_source_root("/b", "B", "project");
  // Two roots exist here, but /b has the project scope and is left out of this list;
  // list_all_source_roots returns both.
  EXPECT_EQ(db().list_source_roots()->size(), 1u);
  auto all = *db().list_all_source_roots();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].id, a.id);
  EXPECT_EQ(*db().get_source_root("nope"), std::nullopt);
  EXPECT_EQ((*db().get_source_root_by_path("/b"))->id, b.id);
  // An unknown id is an error when the scope is set, whereas set_source_root_scan below accepts
  // one and still reports success.
  EXPECT_EQ(db().set_source_root_scope("nope", "global").error(), "dossier introuvable");
  ASSERT_TRUE(db().set_source_root_scope(b.id, "project"));
  ASSERT_TRUE(db().set_source_root_scan(b.id, 7));
  ASSERT_TRUE(db().set_source_root_scan("nope", 7));
  auto scanned = *db().get_source_root(b.id);
  // The scan call stores the number it was given as the file count and also fills last_scan_at,
  // which was empty after insertion.
  EXPECT_EQ(scanned->file_count, 7u);
  EXPECT_TRUE(scanned->last_scan_at);
}

TEST_F(Sources, ProjectLinks) {
  auto p = *db().create_project("P", "");
  auto a = *db().insert_source_root("/a", "A", "project");
  auto b = *db().insert_source_root("/b", "B", "global");
  // The two unknown ids fail differently: a missing project has its own message, while a missing
  // root surfaces as SQLite's foreign key error, so only part of that text is checked.
  EXPECT_EQ(db().link_project_root("nope", a.id).error(), "projet introuvable");
  EXPECT_NE(db().link_project_root(p.id, "no-root").error().find("FOREIGN KEY"), std::string::npos);
  ASSERT_TRUE(db().link_project_root(p.id, b.id));
  ASSERT_TRUE(db().link_project_root(p.id, a.id));
  // Linking b again succeeds without a second link and without moving it: the list below still has
  // two entries, with b ahead of a.
  ASSERT_TRUE(db().link_project_root(p.id, b.id));
  auto linked = *db().list_project_source_roots(p.id);
  ASSERT_EQ(linked.size(), 2u);
  EXPECT_EQ(linked[0].id, b.id);  // oldest link first
  EXPECT_TRUE(*db().root_has_project_links(a.id));
  ASSERT_TRUE(db().unlink_project_root(p.id, a.id));
  // Removing a link that is already gone counts as success, so callers need not check first.
  ASSERT_TRUE(db().unlink_project_root(p.id, a.id));
  EXPECT_FALSE(*db().root_has_project_links(a.id));
  ASSERT_TRUE(db().delete_source_root(b.id));
  // Deleting the root took its project link with it, although nothing unlinked it beforehand.
  EXPECT_FALSE(*db().root_has_project_links(b.id));
  ASSERT_TRUE(db().delete_source_root("nope"));
}

TEST_F(Sources, ScanUpdatesKeepIdsFollowMovesAndRemoveInBatches) {
  auto a = *db().insert_source_root("/a", "A", "global");
  auto b = *db().insert_source_root("/b", "B", "global");
  EXPECT_EQ(*db().apply_source_file_updates(a.id, {}, {}), 0u);
  // The result counts the updates written. Removals do not add to it, as the call further down
  // shows: it removes 1000 files and returns 0.
  ASSERT_EQ(*db().apply_source_file_updates(a.id, {{"/a/x.txt", "x.txt", "ancien", 1, 1}}, {}), 1u);
  auto first = *db().list_file_mtimes_for_root(a.id);
  // The map goes from path to a pair of file id and modification time. The id is kept to prove
  // that later updates reuse the row.
  std::string id = first.at("/a/x.txt").first;
  // The same path now arrives under root b. The row moves there with its id, taking the new text
  // and time, and root a is left with no files.
  ASSERT_TRUE(db().apply_source_file_updates(b.id, {{"/a/x.txt", "x.txt", "nouveau", 2, 2}}, {}));
  EXPECT_TRUE(db().list_file_mtimes_for_root(a.id)->empty());
  auto moved = *db().list_file_mtimes_for_root(b.id);
  EXPECT_EQ(moved.at("/a/x.txt"), (std::pair<std::string, std::int64_t>{id, 2}));
  // The full-text index must follow the update: the new word leads to the same file id, and the
  // old word no longer matches.
  EXPECT_EQ(scalar("SELECT file_id FROM source_files_fts WHERE source_files_fts MATCH 'nouveau'"), id);
  EXPECT_EQ(scalar("SELECT count(*) FROM source_files_fts WHERE source_files_fts MATCH 'ancien'"), "0");

  std::vector<SourceFileUpdate> many;
  for (int i = 0; i < 1000; ++i) many.push_back({"/a/f" + std::to_string(i), "f", "mot", i, i});
  ASSERT_EQ(*db().apply_source_file_updates(a.id, many, {}), 1000u);
  std::vector<std::string> ids;
  // The result needs a name of its own: before C++23, looping directly over the dereferenced
  // temporary would read a map that is already destroyed.
  auto mtimes = db().list_file_mtimes_for_root(a.id);
  for (auto& [path, entry] : *mtimes) ids.push_back(entry.first);
  ASSERT_EQ(ids.size(), 1000u);
  // One of the files gets a chunk, so the removal below also has to clear a chunk row.
  ASSERT_TRUE(db().replace_file_chunks(ids[0], {"t"}, {"h"}));
  ASSERT_EQ(*db().apply_source_file_updates(a.id, {}, ids), 0u);
  // Files, index rows and chunks are counted in one string. What remains is /a/x.txt, which root b
  // holds, with its index row and no chunk.
  EXPECT_EQ(scalar("SELECT (SELECT count(*) FROM source_files) || '/' || (SELECT count(*) FROM source_files_fts) || '/' "
                   "|| (SELECT count(*) FROM source_chunks)"),
            "1/1/0");
}

// A large scan's rows are written in steps that each give the lock back: another thread's
// store calls (the window's) go on while they are written, instead of waiting for the end.
TEST_F(Sources, AScanOfManyFilesLetsOtherStoreCallsThroughWhileItWrites) {
  auto a = *db().insert_source_root("/a", "A", "global");
  std::vector<SourceFileUpdate> many;
  const std::string text(300, 'x');
  // Each text is 300 letters followed by the file's number, which gives the write enough work for
  // the probe thread to get calls in between.
  for (int i = 0; i < 5000; ++i) many.push_back({"/a/f" + std::to_string(i), "f", text + std::to_string(i), i, i});
  std::atomic<bool> writing{true};
  std::atomic<int> answered_while_writing{0};
  std::thread probe([&] {
    while (writing.load()) {
      (void)db().get_setting("probe");
      // The flag is read again after the call returns, so a call that was held up until the scan
      // had finished is not counted.
      if (writing.load()) ++answered_while_writing;
    }
  });
  auto applied = db().apply_source_file_updates(a.id, many, {});
  // The flag must be cleared before join, or the probe would loop forever. The assertions wait
  // until after join because an early return with a joinable thread would end the program.
  writing = false;
  probe.join();
  ASSERT_TRUE(applied);
  EXPECT_EQ(*applied, 5000u);
  EXPECT_EQ(scalar("SELECT count(*) FROM source_files_fts"), "5000");
  // More than one answer is asked for, since the probe starts before the scan call and may be
  // answered before the first row is written.
  EXPECT_GE(answered_while_writing.load(), 3);
}

TEST_F(Sources, AFailedScanLeavesEverythingAsItWas) {
  auto a = *db().insert_source_root("/a", "A", "global");
  ASSERT_TRUE(db().apply_source_file_updates(a.id, {{"/a/x", "x", "gardé", 1, 1}}, {}));
  auto ids = *db().list_file_mtimes_for_root(a.id);
  // The second update names a root that does not exist (removed during its scan): nothing of
  // it is applied, neither the new row nor the removal.
  auto failed = db().apply_source_file_updates("no-root", {{"/a/y", "y", "y", 1, 1}}, {ids.at("/a/x").first});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "dossier introuvable");
  // Still one row: /a/y was not added and /a/x was not removed, although both were part of the
  // failed call.
  EXPECT_EQ(scalar("SELECT count(*) FROM source_files"), "1");
  EXPECT_EQ(db().list_file_mtimes_for_root(a.id)->size(), 1u);
  EXPECT_EQ(scalar("SELECT count(*) FROM source_files_fts WHERE source_files_fts MATCH 'gardé'"), "1");
  // The schema is checked as well as the rows: a failed update that left one of these triggers
  // dropped would change the count.
  EXPECT_EQ(scalar("SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'source_files_fts_%'"), "3");
}

TEST_F(Sources, ChunkReplacementKeepsAVectorOnlyAtTheSamePositionWithTheSameHash) {
  auto a = *db().insert_source_root("/a", "A", "global");
  ASSERT_TRUE(db().apply_source_file_updates(a.id, {{"/a/x", "x", "c", 1, 1}}, {}));
  std::string file = db().list_files_missing_chunks(1)->at(0).first;
  // Texts and hashes are paired by position, so lists of different lengths are refused; here there
  // is one text and no hash.
  EXPECT_EQ(db().replace_file_chunks(file, {"a"}, {}).error(), "chunks incohérents");
  ASSERT_TRUE(db().replace_file_chunks(file, {"zero", "one", "two"}, {"h0", "h1", "h2"}));
  EXPECT_TRUE(db().list_files_missing_chunks(10)->empty());
  EXPECT_FALSE(db().has_file_embeddings());
  auto pending = *db().list_chunks_missing_embedding(10, {});
  ASSERT_EQ(pending.size(), 3u);
  // The vector is built from the chunk's own text, so the query below shows which chunk a
  // surviving vector came from.
  for (auto& chunk : pending) ASSERT_TRUE(db().set_chunk_embedding(chunk.id, "vec-" + chunk.text, 2));
  EXPECT_TRUE(db().has_file_embeddings());
  // Same hash at 0; changed text at 1; chunk 2's hash moved to position 3.
  ASSERT_TRUE(db().replace_file_chunks(file, {"zero", "ONE", "x", "two"}, {"h0", "h1b", "hx", "h2"}));
  // Each entry reads position:vector:dimension, with a dash for null. Position 0 keeps its vector;
  // 1 and 2 have new hashes; 3 carries h2, but that hash was stored at position 2, so its vector
  // is not carried over.
  EXPECT_EQ(scalar("SELECT group_concat(chunk_idx || ':' || coalesce(embedding, '-') || ':' || coalesce(dim, '-'), ',') "
                   "FROM (SELECT * FROM source_chunks ORDER BY chunk_idx)"),
            "0:vec-zero:2,1:-:-,2:-:-,3:-:-");
  // Empty lists are valid and clear the file's chunks.
  ASSERT_TRUE(db().replace_file_chunks(file, {}, {}));
  EXPECT_EQ(scalar("SELECT count(*) FROM source_chunks"), "0");
}

TEST_F(Sources, PendingWorkLimits) {
  auto a = *db().insert_source_root("/a", "A", "global");
  std::vector<SourceFileUpdate> files;
  for (int i = 0; i < 310; ++i) files.push_back({"/a/" + std::to_string(i), "n", "c", 0, 0});
  ASSERT_TRUE(db().apply_source_file_updates(a.id, files, {}));
  // The limit is brought into range instead of being refused: 0 acts as 1, and 1000 is cut to 300
  // although 310 files are waiting.
  EXPECT_EQ(db().list_files_missing_chunks(0)->size(), 1u);
  EXPECT_EQ(db().list_files_missing_chunks(1000)->size(), 300u);
  // All 510 chunks share one hash, which is allowed within a file. The number only has to exceed
  // the cap of 500 checked below.
  std::vector<std::string> texts(510, "t"), hashes(510, "h");
  ASSERT_TRUE(db().replace_file_chunks(db().list_files_missing_chunks(1)->at(0).first, texts, hashes));
  EXPECT_EQ(db().list_chunks_missing_embedding(0, {})->size(), 1u);
  EXPECT_EQ(db().list_chunks_missing_embedding(1000, {})->size(), 500u);
}

TEST_F(Sources, BlankFilesAreNeverOfferedForChunkingAndSkippedHashesAreLeftOut) {
  auto a = *db().insert_source_root("/a", "A", "global");
  ASSERT_TRUE(db().apply_source_file_updates(
      a.id, {{"/a/empty", "empty", "", 1, 0}, {"/a/blank", "blank", " \t\r\n ", 1, 5}, {"/a/text", "text", "mot", 1, 3}},
      {}));
  // The empty file and the one holding only spaces, tabs and line breaks have no chunks either,
  // yet they are not offered; otherwise each pass would be handed them again.
  auto offered = *db().list_files_missing_chunks(10);
  ASSERT_EQ(offered.size(), 1u);
  EXPECT_EQ(offered[0].second, "mot");

  ASSERT_TRUE(db().replace_file_chunks(offered[0].first, {"a", "b", "c"}, {"ha", "hb", "hc"}));
  ASSERT_EQ(db().list_chunks_missing_embedding(10, {})->size(), 3u);
  // The last argument lists hashes to skip. One that matches no chunk does no harm, and the one
  // with a double quote checks that such a character does not break the query.
  auto left = *db().list_chunks_missing_embedding(10, {"ha", "hc", "absent", "quote\"d"});
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].text, "b");
  // Left out even when more are skipped than the limit: the others still come.
  EXPECT_EQ(db().list_chunks_missing_embedding(1, {"ha"})->at(0).text, "b");
}

TEST_F(Sources, ChunksOfAFileRemovedMeanwhileAreRefused) {
  auto a = *db().insert_source_root("/a", "A", "global");
  ASSERT_TRUE(db().apply_source_file_updates(a.id, {{"/a/x", "x", "alpha", 1, 1}}, {}));
  // The pass has listed the file; its folder is removed before the pass writes the chunks.
  std::string file = db().list_files_missing_chunks(1)->at(0).first;
  ASSERT_TRUE(db().delete_source_root(a.id));
  // The file id was valid when it was listed, but its row went with the root. The write has to
  // fail rather than leave chunks that belong to no file.
  auto replaced = db().replace_file_chunks(file, {"alpha"}, {"h"});
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error(), "fichier introuvable");
  EXPECT_EQ(scalar("SELECT count(*) FROM source_chunks"), "0");
}

TEST_F(Sources, ChangedFileContentDropsItsChunksSoTheyAreRebuilt) {
  auto a = *db().insert_source_root("/a", "A", "global");
  ASSERT_TRUE(db().apply_source_file_updates(a.id, {{"/a/x", "x", "v1", 1, 1}}, {}));
  std::string file = db().list_files_missing_chunks(1)->at(0).first;
  ASSERT_TRUE(db().replace_file_chunks(file, {"v1"}, {"h"}));
  // Only the modification time changes, so the chunks stay and the file is not offered again.
  ASSERT_TRUE(db().apply_source_file_updates(a.id, {{"/a/x", "x", "v1", 2, 1}}, {}));  // touched, same text
  EXPECT_TRUE(db().list_files_missing_chunks(5)->empty());
  // A new text drops the chunks, and the file comes back as pending under the same id with the new
  // content.
  ASSERT_TRUE(db().apply_source_file_updates(a.id, {{"/a/x", "x", "v2", 3, 1}}, {}));
  auto pending = *db().list_files_missing_chunks(5);
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0], (std::pair<std::string, std::string>{file, "v2"}));
}

TEST_F(Sources, DeletingARootRemovesItsFilesIndexRowsAndChunks) {
  auto a = *db().insert_source_root("/a", "A", "global");
  auto b = *db().insert_source_root("/b", "B", "global");
  ASSERT_TRUE(db().apply_source_file_updates(a.id, {{"/a/x", "x", "alpha", 1, 1}}, {}));
  ASSERT_TRUE(db().apply_source_file_updates(b.id, {{"/b/y", "y", "beta", 1, 1}}, {}));
  auto missing = db().list_files_missing_chunks(5);
  // Each file gets a single chunk equal to its content, so the joined texts below show whose
  // chunks and index rows are left.
  for (auto& [id, content] : *missing) ASSERT_TRUE(db().replace_file_chunks(id, {content}, {"h"}));
  ASSERT_TRUE(db().delete_source_root(a.id));
  EXPECT_EQ(scalar("SELECT (SELECT group_concat(text) FROM source_chunks) || '/' || "
                   "(SELECT group_concat(content) FROM source_files_fts) || '/' || (SELECT count(*) FROM source_roots)"),
            "beta/beta/1");
}

// Nested roots: the files a removed root shares with a remaining one stay indexed (with their
// chunks), under the innermost remaining root that holds them; the others go.
TEST_F(Sources, DeletingANestedRootKeepsTheFilesAnotherRootHolds) {
  auto docs = *db().insert_source_root("/d", "d", "global");
  auto work = *db().insert_source_root("/d/t", "t", "global");
  auto deep = *db().insert_source_root("/d/t/u", "u", "project");
  // A sibling whose path begins with the same characters as /d/t but which holds none of these
  // files; it must not be taken for their new root.
  auto twin = *db().insert_source_root("/d/tt", "tt", "global");
  (void)twin;
  // The inner scans took over the rows of the outer one, as a scan does for a path it finds.
  ASSERT_TRUE(db().apply_source_file_updates(work.id, {{"/d/t/x.txt", "x.txt", "zebra travail", 1, 1},
                                                       {"/d/t/u/z.txt", "z.txt", "zebra profond", 1, 1}},
                                             {}));
  ASSERT_TRUE(db().apply_source_file_updates(docs.id, {{"/d/a.txt", "a.txt", "zebra dehors", 1, 1}}, {}));
  auto unchunked = db().list_files_missing_chunks(10);
  for (auto& [id, content] : *unchunked) ASSERT_TRUE(db().replace_file_chunks(id, {content}, {"h"}));

  ASSERT_TRUE(db().delete_source_root(work.id));
  // Once /d/t is gone, x.txt falls back to /d. Both /d and /d/t/u hold z.txt, and the innermost
  // one gets it. a.txt was under /d from the start.
  EXPECT_EQ(scalar("SELECT group_concat(s.path || '=' || r.path, ' ') FROM (SELECT * FROM source_files ORDER BY path) s "
                   "JOIN source_roots r ON r.id = s.root_id"),
            "/d/a.txt=/d /d/t/u/z.txt=/d/t/u /d/t/x.txt=/d");
  // The two files that changed root kept their chunks, so nothing has to be cut up again.
  EXPECT_EQ(scalar("SELECT count(*) FROM source_chunks"), "3");
  EXPECT_EQ(db().search_sources("zebra", 10, 0, "files", std::nullopt)->total, 2u);  // z.txt is a project's

  // The outer root removed: what no other root holds goes, with its chunks.
  ASSERT_TRUE(db().delete_source_root(docs.id));
  EXPECT_EQ(scalar("SELECT group_concat(path) FROM source_files"), "/d/t/u/z.txt");
  EXPECT_EQ(scalar("SELECT count(*) FROM source_chunks"), "1");
  EXPECT_EQ(scalar("SELECT count(*) FROM source_files_fts"), "1");
}

}  // namespace
}  // namespace quorel
