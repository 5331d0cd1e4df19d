// Projects and memories: limits counted in characters, ordering, deletion with own folders.
#include "support/db_fixture.hpp"
#include "util/text.hpp"

namespace quorel {
namespace {

using testing::StoreTest;

// The piece is appended whole, so a multi-byte character is never split: repeat("é", 120) gives
// 120 characters but 240 bytes of UTF-8, which is what lets the limit tests tell characters from
// bytes.
std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

class Projects : public StoreTest {};

// Each limit is tried on both sides: 120 and 121 characters for the name, 12000 and 12001 for the
// instructions. The accented letters take two bytes each, so a limit counted in bytes would refuse
// rows that must pass. The padded row of 120 letters passes only if trimming comes before
// counting, and U+3000 must count as blank. The last row breaks both rules and expects the name's
// error, which fixes the order of the checks.
TEST_F(Projects, NameAndInstructionLimitsCountCharactersAfterTrimming) {
  struct Case {
    std::string name, instructions, error;
  } cases[] = {
      {repeat("é", 120), "", ""},
      {repeat("é", 121), "", "nom du projet trop long"},
      {" \u3000\n ", "", "nom du projet requis"},
      {"  \n" + repeat("a", 120) + "\t ", "", ""},
      {"P", repeat("ü", 12000), ""},
      {"P", repeat("ü", 12001), "instructions trop longues"},
      {"", repeat("ü", 12001), "nom du projet requis"},
  };
  for (const auto& c : cases) {
    auto p = db().create_project(c.name, c.instructions);
    // An empty error marks a row that must succeed; any other text is the exact message expected.
    if (c.error.empty()) {
      ASSERT_TRUE(p) << p.error();
      EXPECT_EQ(p->name, std::string(text::trim(c.name)));
    } else {
      ASSERT_FALSE(p);
      EXPECT_EQ(p.error(), c.error);
    }
  }
}

TEST_F(Projects, UpdateTrimsAndReportsUnknownIds) {
  auto p = *db().create_project("A", "");
  ASSERT_TRUE(db().update_project(p.id, "  B \n", "  do this  "));
  auto list = *db().list_projects();
  EXPECT_EQ(list[0].name, "B");
  EXPECT_EQ(list[0].instructions, "do this");
  // The comparison is strict, so an update made right after the creation must still carry a later
  // stamp.
  EXPECT_GT(list[0].updated_at, p.updated_at);
  EXPECT_EQ(db().update_project("nope", "B", "").error(), "projet introuvable");
  // Both the id and the name are bad here, and the name's error wins: the text is validated before
  // the project is looked up.
  EXPECT_EQ(db().update_project("nope", "", "").error(), "nom du projet requis");
}

TEST_F(Projects, MemoryLimits) {
  auto p = *db().create_project("P", "");
  // 280 letters of two bytes each make 560 bytes, so this passes only when the limit counts
  // characters. It is also the first of the 40 memories filled in below.
  EXPECT_TRUE(db().add_project_memory(p.id, repeat("ß", 280)));
  EXPECT_EQ(db().add_project_memory(p.id, repeat("ß", 281)).error(), "mémoire trop longue (max 280 caractères)");
  // A blank text is reported ahead of the unknown project, the same order as for project names.
  EXPECT_EQ(db().add_project_memory("nope", "   ").error(), "mémoire vide");
  EXPECT_EQ(db().add_project_memory("nope", "fait").error(), "projet introuvable");
  // Starting at 1 adds 39 memories to the one already stored, which makes exactly 40; the refused
  // text of 281 characters must not have used up a place.
  for (int i = 1; i < 40; ++i) ASSERT_TRUE(db().add_project_memory(p.id, "fait " + std::to_string(i)));
  EXPECT_EQ(db().add_project_memory(p.id, "un de trop").error(), "limite atteinte (40 souvenirs par projet)");
  auto memories = *db().list_project_memories(p.id);
  ASSERT_EQ(memories.size(), 40u);
  // Index 0 holds the 280-letter memory added first, so "fait 1" comes second.
  EXPECT_EQ(memories[1].content, "fait 1");  // oldest first
  EXPECT_EQ(db().update_project_memory("nope", "x").error(), "souvenir introuvable");
  EXPECT_EQ(db().update_project_memory(memories[0].id, "").error(), "mémoire vide");
  EXPECT_EQ(db().delete_project_memory("nope").error(), "souvenir introuvable");
  // Listing for an unknown project succeeds with an empty list, whereas adding to one is an error.
  EXPECT_TRUE(db().list_project_memories("nope")->empty());
}

// The project list runs from the most recently touched, so its first entry shows which project
// moved last. B starts in front because it was created after A.
TEST_F(Projects, AddingAMemoryMovesTheProjectUpEditingDoesNot) {
  auto a = *db().create_project("A", "");
  auto b = *db().create_project("B", "");
  EXPECT_EQ((*db().list_projects())[0].name, "B");
  auto m = *db().add_project_memory(a.id, "fait");
  EXPECT_EQ((*db().list_projects())[0].name, "A");
  ASSERT_TRUE(db().update_project(b.id, "B", ""));
  ASSERT_TRUE(db().update_project_memory(m.id, "  autre fait "));
  // The inner call first adds a memory to B, and the outer one deletes it by the id just returned.
  ASSERT_TRUE(db().delete_project_memory((*db().add_project_memory(b.id, "x")).id));
  auto order = *db().list_projects();
  EXPECT_EQ(order[0].name, "B");
  ASSERT_TRUE(db().add_project_memory(a.id, "encore"));
  ASSERT_TRUE(db().update_project_memory(m.id, "changé"));
  EXPECT_EQ((*db().list_projects())[0].name, "A");
  auto memories = *db().list_project_memories(a.id);
  // The edited memory is still at index 0, ahead of "encore": memories keep their order of
  // creation whatever their updated_at says.
  EXPECT_EQ(memories[0].content, "changé");
  EXPECT_GT(memories[0].updated_at, memories[0].created_at);
}

// Three folders are linked to the project, but only one may go with it: "own" has the project
// scope and no other link. "shared" has the same scope but is also linked to a second project, and
// "global" has the global scope, so both must remain.
TEST_F(Projects, DeleteKeepsConversationsAndSharedFoldersRemovesOwnFolders) {
  auto p = *db().create_project("P", "");
  auto other = *db().create_project("O", "");
  auto c = *db().create_conversation("c", std::nullopt, p.id, false);
  ASSERT_TRUE(db().add_message(c.id, "user", "hello"));
  ASSERT_TRUE(db().add_project_memory(p.id, "fait"));
  auto own = *db().insert_source_root("/own", "own", "project");
  auto shared = *db().insert_source_root("/shared", "shared", "project");
  auto global = *db().insert_source_root("/global", "global", "global");
  for (auto* r : {&own, &shared, &global}) ASSERT_TRUE(db().link_project_root(p.id, r->id));
  ASSERT_TRUE(db().link_project_root(other.id, shared.id));
  // The doomed folder gets a file and a chunk, so that the count at the end would reveal rows left
  // behind in the file, chunk or full-text tables.
  ASSERT_TRUE(db().apply_source_file_updates(own.id, {{"/own/a.txt", "a.txt", "texte", 1, 5}}, {}));
  auto files = *db().list_files_missing_chunks(10);
  ASSERT_TRUE(db().replace_file_chunks(files[0].first, {"texte"}, {"h"}));

  // The conversation is read again just before the deletion, so the comparison of updated_at
  // measures what delete_project does and not the effect of the message added above.
  c = (*db().list_conversations())[0];
  ASSERT_TRUE(db().delete_project(p.id));
  auto after = (*db().list_conversations())[0];
  EXPECT_EQ(after.project_id, std::nullopt);
  EXPECT_EQ(after.updated_at, c.updated_at);
  EXPECT_EQ(db().list_messages(c.id)->size(), 1u);
  EXPECT_TRUE(db().list_project_memories(p.id)->empty());
  // The outer result must be a success and the inner optional empty: a folder that is gone is an
  // answer, not an error.
  EXPECT_EQ(*db().get_source_root(own.id), std::nullopt);
  EXPECT_TRUE(*db().get_source_root(shared.id));
  EXPECT_TRUE(*db().get_source_root(global.id));
  EXPECT_FALSE(*db().root_has_project_links(global.id));
  // The tables are read straight from the store file. Counts cannot be negative, so a sum of 0
  // proves that all three tables are empty.
  EXPECT_EQ(testing::sql_scalar(testing::shared_store_file(), testing::shared_store_key(),
                                "SELECT (SELECT count(*) FROM source_files) + (SELECT count(*) FROM source_chunks) + "
                                "(SELECT count(*) FROM source_files_fts)"),
            "0");
  // Deleting an unknown project succeeds, unlike updating one.
  EXPECT_TRUE(db().delete_project("nope"));
}

TEST_F(Projects, ChatMessageCountsAndRecentMessages) {
  auto p = *db().create_project("P", "");
  EXPECT_EQ(*db().count_project_chat_messages(p.id), 0);
  EXPECT_TRUE(db().list_project_recent_messages(p.id, 5)->empty());
  auto c = *db().create_conversation("c", std::nullopt, p.id, false);
  for (auto [role, text] : std::vector<std::pair<std::string, std::string>>{
           {"summary", "résumé"}, {"assistant", "   "}, {"user", "un"}, {"assistant", "deux"}, {"system", "x"}})
    ASSERT_TRUE(db().add_message(c.id, role, text));
  // Only "un" and "deux" count: the summary, the system message and the blank assistant reply are
  // left out.
  EXPECT_EQ(*db().count_project_chat_messages(p.id), 2);
  // A limit of 0 is raised to 1, and the one message returned is the latest from the user or the
  // assistant; the system message added after it is passed over.
  auto recent = *db().list_project_recent_messages(p.id, 0);
  ASSERT_EQ(recent.size(), 1u);
  EXPECT_EQ(recent[0].second, "deux");
  // The list holds one message more than the count above, because the blank reply is skipped only
  // by the count.
  EXPECT_EQ(db().list_project_recent_messages(p.id, 500)->size(), 3u);  // empty texts are kept
}

}  // namespace
}  // namespace quorel
