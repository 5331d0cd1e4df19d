// Settings rows, model rows and the data wipe.
#include "support/db_fixture.hpp"

namespace quorel {
namespace {

namespace fs = std::filesystem;
using testing::StoreTest;

// Exercises the store's calls for settings, models, conversation models and the full wipe, on the
// store shared by the test fixture. Where an answer from the store would not be enough, the tests
// query its file directly with the key, which shows what rows are really kept. Model tests put
// their files in a temporary folder, because listing models depends on what exists on disk.
class ModelsAndSettings : public StoreTest {};

TEST_F(ModelsAndSettings, SettingsRows) {
  EXPECT_EQ(*db().get_setting("k"), std::nullopt);
  ASSERT_TRUE(db().set_setting("k", "1"));
  // The second write replaces the first, and an empty value is still a stored value, distinct from
  // an absent key.
  ASSERT_TRUE(db().set_setting("k", ""));
  EXPECT_EQ(*db().get_setting("k"), std::optional<std::string>(""));
  EXPECT_EQ(testing::sql_scalar(testing::shared_store_file(), testing::shared_store_key(),
                                "SELECT count(*) FROM settings WHERE key = 'k'"),
            "1");
  ASSERT_TRUE(db().clear_setting("k"));
  // Clearing a key that was never set succeeds.
  ASSERT_TRUE(db().clear_setting("absent"));
  EXPECT_EQ(*db().get_setting("k"), std::nullopt);
}

TEST_F(ModelsAndSettings, ListingIsNewestFirstAndDropsMissingFiles) {
  testing::TempDir dir;
  testing::write_text(dir / "a.gguf", "a");
  testing::write_text(dir / "b.gguf", "b");
  // The link's target is never created, so the link exists but leads nowhere and must count as a
  // missing file.
  fs::create_symlink(dir / "gone.gguf", dir / "link.gguf");
  fs::create_directory(dir / "folder");
  ASSERT_TRUE(db().upsert_model({"1", "A", (dir / "a.gguf").string(), "catalog:a", 1, std::nullopt, "2024-01-01T00:00:00+00:00"}));
  ASSERT_TRUE(db().upsert_model({"2", "B", (dir / "b.gguf").string(), "catalog:b", 2, "sum", "2024-02-01T00:00:00+00:00"}));
  ASSERT_TRUE(db().upsert_model({"3", "L", (dir / "link.gguf").string(), "x", 0, std::nullopt, "2024-03-01T00:00:00+00:00"}));
  ASSERT_TRUE(db().upsert_model({"4", "M", (dir / "missing.gguf").string(), "x", 0, std::nullopt, "2024-04-01T00:00:00+00:00"}));
  ASSERT_TRUE(db().upsert_model({"5", "F", (dir / "folder").string(), "x", 0, std::nullopt, "2023-01-01T00:00:00+00:00"}));
  auto list = *db().list_models();
  std::vector<std::string> ids;
  for (auto& m : list) ids.push_back(m.id);
  // Ordered by created_at, newest first: February 2024, January 2024, then 2023. The folder stays
  // because only the existence of the path matters, not its kind.
  EXPECT_EQ(ids, (std::vector<std::string>{"2", "1", "5"}));
  // Listing also deletes: of the five rows, the dangling link's and the missing file's are gone
  // from the table, not just left out of the answer.
  EXPECT_EQ(testing::sql_scalar(testing::shared_store_file(), testing::shared_store_key(), "SELECT count(*) FROM models"), "3");
}

TEST_F(ModelsAndSettings, UpsertKeepsIdAndTimeOfAStoredPath) {
  testing::TempDir dir;
  testing::write_text(dir / "a.gguf", "a");
  std::string path = (dir / "a.gguf").string();
  ASSERT_TRUE(db().upsert_model({"1", "A", path, "catalog:a", 1, std::nullopt, "2024-01-01T00:00:00+00:00"}));
  // The path decides whether a row is new. The second call brings another id and date for a stored
  // path, so those two are ignored while name, size and checksum are taken over.
  ASSERT_TRUE(db().upsert_model({"2", "A2", path, "catalog:b", 9, "sum", "2025-01-01T00:00:00+00:00"}));
  auto list = *db().list_models();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].id, "1");
  EXPECT_EQ(list[0].created_at, "2024-01-01T00:00:00+00:00");
  EXPECT_EQ(list[0].name, "A2");
  EXPECT_EQ(list[0].size_bytes, 9);
  EXPECT_EQ(list[0].checksum, "sum");
  // Id "2" was never stored, as the upsert kept "1". Deleting an unknown id is a success without a
  // path, while a real deletion returns the path the row held.
  EXPECT_EQ(*db().delete_model("2"), std::nullopt);
  EXPECT_EQ(*db().delete_model("1"), path);
  EXPECT_TRUE(db().list_models()->empty());
}

TEST_F(ModelsAndSettings, ReassigningModelsTouchesOnlyTheirConversations) {
  auto a = *db().create_conversation("a", "/old.gguf", std::nullopt, false);
  auto b = *db().create_conversation("b", "/other.gguf", std::nullopt, false);
  // A path that no conversation uses changes nothing and is not an error.
  ASSERT_TRUE(db().reassign_conversation_models("/unused", std::string("/x")));
  ASSERT_TRUE(db().reassign_conversation_models("/old.gguf", std::string("/new.gguf")));
  auto list = *db().list_conversations();
  EXPECT_EQ(list[0].id, a.id);  // moved up by its new updated_at
  EXPECT_EQ(list[0].model_path, "/new.gguf");
  // The other conversation keeps its updated_at, so a reassignment does not reorder conversations
  // it does not concern.
  EXPECT_EQ(list[1].updated_at, b.updated_at);
  // Passing no new path clears the model from the conversations that used the old one.
  ASSERT_TRUE(db().reassign_conversation_models("/new.gguf", std::nullopt));
  EXPECT_EQ((*db().list_conversations())[0].model_path, std::nullopt);
}

TEST_F(ModelsAndSettings, WipeEmptiesEveryTableAndKeepsTheFileIndexWorking) {
  ASSERT_TRUE(db().wipe_user_data());  // on an empty store
  auto p = *db().create_project("P", "");
  auto c = *db().create_conversation("c", std::nullopt, p.id, false);
  ASSERT_TRUE(db().add_message(c.id, "user", "bonjour"));
  ASSERT_TRUE(db().add_project_memory(p.id, "fait"));
  ASSERT_TRUE(db().set_setting("default_model_path", "/m"));
  auto root = *db().insert_source_root("/r", "r", "global");
  ASSERT_TRUE(db().link_project_root(p.id, root.id));
  // Gives the file index a row to lose; the same root and file are written again after the wipe.
  ASSERT_TRUE(db().apply_source_file_updates(root.id, {{"/r/a.txt", "a.txt", "contenu", 1, 1}}, {}));
  ASSERT_TRUE(db().wipe_user_data());
  std::string counts = testing::sql_scalar(
      testing::shared_store_file(), testing::shared_store_key(),
      "SELECT (SELECT count(*) FROM messages) || (SELECT count(*) FROM messages_fts) || "
      "(SELECT count(*) FROM project_memories) || (SELECT count(*) FROM conversations) || "
      "(SELECT count(*) FROM projects) || (SELECT count(*) FROM project_source_roots) || "
      "(SELECT count(*) FROM source_chunks) || (SELECT count(*) FROM source_files_fts) || "
      "(SELECT count(*) FROM source_files) || (SELECT count(*) FROM source_roots) || "
      "(SELECT count(*) FROM models) || (SELECT count(*) FROM settings) || "
      "(SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'source_files_fts_%')");
  // One digit for each subquery, in order: twelve emptied tables, then the 3 triggers of the file
  // index, which must survive the wipe. A nonzero digit's position tells which table kept rows.
  EXPECT_EQ(counts, "0000000000003");
  // The same root path can be inserted again, since the wipe left no row for it to collide with.
  root = *db().insert_source_root("/r", "r", "global");
  ASSERT_TRUE(db().apply_source_file_updates(root.id, {{"/r/a.txt", "a.txt", "contenu", 1, 1}}, {}));
  // Finding the word through MATCH shows that the index is still fed by new files after the wipe,
  // not merely that its table exists.
  EXPECT_EQ(testing::sql_scalar(testing::shared_store_file(), testing::shared_store_key(),
                                "SELECT count(*) FROM source_files_fts WHERE source_files_fts MATCH 'contenu'"),
            "1");
}

}  // namespace
}  // namespace quorel
