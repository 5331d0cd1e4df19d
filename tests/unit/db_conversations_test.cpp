// Conversations and messages on the shared encrypted store.
#include <chrono>
#include <regex>

#include "support/db_fixture.hpp"
#include "util/time.hpp"

namespace quorel {
namespace {

using testing::StoreTest;

// Reads the store's file by its key instead of going through Db, so a test can check rows and
// index entries that Db's own lists do not show. The result is text, hence counts compared with
// "0" or "1". It serves for plain tables too.
std::string fts(const std::string& sql) {
  return testing::sql_scalar(testing::shared_store_file(), testing::shared_store_key(), sql);
}

// The tests compare whole lists and table-wide counts, so each one relies on starting from a store
// without conversations or messages.
class Conversations : public StoreTest {
 protected:
  // Takes the ephemeral flag before the project, the reverse of create_conversation. The returned
  // row is a copy from the time of creation, which tests keep as the "before" value for
  // updated_at.
  Conversation make(const std::string& title, bool ephemeral = false, std::optional<std::string> project = {}) {
    auto c = db().create_conversation(title, std::nullopt, std::move(project), ephemeral);
    EXPECT_TRUE(c) << c.error();
    return *c;
  }
  // Keeps the order the store returns, since the ordering test compares the whole vector.
  std::vector<std::string> titles() {
    std::vector<std::string> out;
    auto list = db().list_conversations();
    for (auto& c : *list) out.push_back(c.title);
    return out;
  }
  Project project(const std::string& name) { return *db().create_project(name, ""); }
};

TEST_F(Conversations, StoredTimesUseTheOneUtcForm) {
  auto c = make("t");
  auto m = db().add_message(c.id, "user", "x");
  ASSERT_TRUE(m);
  // The fraction has 0, 3, 6 or 9 digits and the offset is written +00:00, not Z. Times in this
  // form still sort as text when their fractions differ in length: '+' comes before '.' and before
  // the digits, so 05+00:00 < 05.123+00:00 < 05.123456+00:00. The comparisons of times in the
  // other tests rely on that.
  std::regex form(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)");
  EXPECT_TRUE(std::regex_match(c.created_at, form)) << c.created_at;
  EXPECT_TRUE(std::regex_match(m->created_at, form)) << m->created_at;
  // A random (version 4) UUID in lower case: the third group starts with 4 and the fourth with 8,
  // 9, a or b.
  std::regex id(R"([0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})");
  EXPECT_TRUE(std::regex_match(c.id, id)) << c.id;
}

TEST_F(Conversations, EphemeralRules) {
  auto p = project("P");
  auto before = *db().list_projects();
  // Created ephemeral in a project, even one that does not exist: no project, no project touched.
  auto e = make("e", true, p.id);
  EXPECT_EQ(e.project_id, std::nullopt);
  EXPECT_TRUE(make("e2", true, "nowhere").ephemeral);
  // Checked after both creations: had either one touched the project, its updated_at would differ
  // from the value read at the start.
  EXPECT_EQ((*db().list_projects())[0].updated_at, before[0].updated_at);

  // Only pinning is refused; unpinning an ephemeral conversation asks for the state it already has
  // and succeeds.
  EXPECT_EQ(db().pin_conversation(e.id, true).error(), "une discussion éphémère ne peut pas être épinglée");
  EXPECT_TRUE(db().pin_conversation(e.id, false));
  EXPECT_EQ(db().set_conversation_project(e.id, p.id).error(), "une discussion éphémère ne peut pas rejoindre un projet");

  // Setting the flag unpins and leaves the project; clearing it restores neither.
  auto c = make("c", false, p.id);
  // Pinned and in a project first, so that the loss of both can be seen after the flag is set and
  // cleared.
  ASSERT_TRUE(db().pin_conversation(c.id, true));
  ASSERT_TRUE(db().set_conversation_ephemeral(c.id, true));
  ASSERT_TRUE(db().set_conversation_ephemeral(c.id, false));
  auto rows = db().list_conversations();
  for (auto& row : *rows)
    if (row.id == c.id) {
      EXPECT_FALSE(row.pinned);
      EXPECT_FALSE(row.ephemeral);
      EXPECT_EQ(row.project_id, std::nullopt);
      // Neither the pin nor the two flag changes count as activity: updated_at is still the one
      // from creation, so the conversation does not move up the list.
      EXPECT_EQ(row.updated_at, c.updated_at);
    }
  EXPECT_EQ(db().set_conversation_ephemeral("nope", true).error(), "discussion introuvable");
}

// Calls whose outcome already holds, or that have nothing to change, succeed on an unknown id:
// unpin, rename, delete. Those that must attach something to the conversation report it missing,
// and so does taking it out of a project.
TEST_F(Conversations, UnknownIds) {
  auto p = project("P");
  EXPECT_EQ(db().pin_conversation("nope", true).error(), "discussion introuvable");
  EXPECT_TRUE(db().pin_conversation("nope", false));
  EXPECT_EQ(db().set_conversation_project("nope", p.id).error(), "discussion introuvable");
  EXPECT_EQ(db().set_conversation_project("nope", std::nullopt).error(), "discussion introuvable");
  EXPECT_EQ(db().set_conversation_model("nope", "/m").error(), "discussion introuvable");
  EXPECT_TRUE(db().rename_conversation("nope", "x"));
  EXPECT_TRUE(db().delete_conversation("nope"));
  // An ordinary conversation needs an existing project, unlike an ephemeral one, whose project is
  // dropped before it matters. The empty list below shows that the refused creation left no row.
  EXPECT_EQ(db().create_conversation("t", std::nullopt, "nope", false).error(), "projet introuvable");
  EXPECT_TRUE(db().list_conversations()->empty());
  auto c = make("c");
  EXPECT_EQ(db().set_conversation_project(c.id, "nope").error(), "projet introuvable");
  // One message covers both causes, a missing conversation or a bad project link; the count that
  // follows shows that nothing was stored.
  EXPECT_EQ(db().add_message("nope", "user", "x").error(), "discussion introuvable ou projet associé invalide.");
  EXPECT_EQ(fts("SELECT count(*) FROM messages"), "0");
}

TEST_F(Conversations, OrderingPinnedFirstThenMostRecentlyUpdatedTiesByRowid) {
  auto a = make("a");
  auto b = make("b");
  auto c = make("c");
  EXPECT_EQ(titles(), (std::vector<std::string>{"c", "b", "a"}));
  // A new message refreshes its conversation's updated_at, which lifts "a" from last to first.
  ASSERT_TRUE(db().add_message(a.id, "user", "hi"));
  EXPECT_EQ(titles(), (std::vector<std::string>{"a", "c", "b"}));
  ASSERT_TRUE(db().pin_conversation(b.id, true));
  // "b" has the oldest activity of the three by now, yet the pin outranks time; "a" and "c" keep
  // their order below it.
  EXPECT_EQ(titles(), (std::vector<std::string>{"b", "a", "c"}));
  // Equal times: the later row comes first, every time.
  ASSERT_EQ(testing::sql_exec(testing::shared_store_file(), testing::shared_store_key(),
                              "UPDATE conversations SET updated_at = '2020-01-01T00:00:00+00:00', pinned = 0"),
            "");
  EXPECT_EQ(titles(), (std::vector<std::string>{"c", "b", "a"}));
}

TEST_F(Conversations, ProjectMovesTouchTheProject) {
  auto p = project("P");
  auto c = make("c");
  ASSERT_TRUE(db().set_conversation_project(c.id, p.id));
  auto row = (*db().list_conversations())[0];
  EXPECT_EQ(row.project_id, p.id);
  // Moving a conversation refreshes both sides, its own updated_at and the project's, unlike
  // pinning or the ephemeral flag.
  EXPECT_GT(row.updated_at, c.updated_at);
  EXPECT_GT((*db().list_projects())[0].updated_at, p.updated_at);
  ASSERT_TRUE(db().set_conversation_project(c.id, std::nullopt));
  EXPECT_EQ((*db().list_conversations())[0].project_id, std::nullopt);
}

TEST_F(Conversations, LocalSourcesRoundTripAndEmptyListsStoreNull) {
  auto c = make("c");
  std::vector<SourceHit> hits{{"file", "f1", std::nullopt, std::nullopt, "a.txt", "snip", "/a.txt"}};
  auto with = db().add_message_with_sources(c.id, "user", "x", hits);
  // The empty vector is spelled out because a bare {} would give an absent optional, and the case
  // of a list that is present but empty would go untested.
  auto empty = db().add_message_with_sources(c.id, "user", "y", std::vector<SourceHit>{});
  ASSERT_TRUE(with && empty);
  // The returned message already shows the list as absent, just as a later read does, so callers
  // see one form for "no sources".
  EXPECT_FALSE(empty->local_sources);
  auto listed = *db().list_messages(c.id);
  ASSERT_EQ(listed.size(), 2u);
  ASSERT_TRUE(listed[0].local_sources);
  EXPECT_EQ(*listed[0].local_sources, hits);
  EXPECT_FALSE(listed[1].local_sources);
  EXPECT_EQ(fts("SELECT count(*) FROM messages WHERE local_sources IS NULL"), "1");
  // A damaged column reads as no sources, never as an error.
  ASSERT_EQ(testing::sql_exec(testing::shared_store_file(), testing::shared_store_key(),
                              "UPDATE messages SET local_sources = '{oops' WHERE id = '" + with->id + "'"),
            "");
  auto got = db().get_message(with->id);
  // Two layers: the call succeeded, then a message was found. An unknown id is a success holding
  // nullopt, as the last check shows.
  ASSERT_TRUE(got && *got);
  EXPECT_FALSE((*got)->local_sources);
  EXPECT_EQ(*db().get_message("nope"), std::nullopt);
}

TEST_F(Conversations, MessagesListOldestFirstWhateverTheirInsertTime) {
  auto c = make("c");
  ASSERT_TRUE(db().add_message(c.id, "user", "second"));
  // The years 2000 and 2999 put these rows on either side of the one stamped now, so insertion
  // order and time order disagree. "third" and "fourth" share a time and fall back on insertion
  // order.
  auto early = db().insert_message(c.id, "summary", "first", "2000-01-01T00:00:00+00:00", std::nullopt);
  ASSERT_TRUE(early);
  ASSERT_TRUE(db().insert_message(c.id, "user", "third", "2999-01-01T00:00:00+00:00", std::nullopt));
  ASSERT_TRUE(db().insert_message(c.id, "user", "fourth", "2999-01-01T00:00:00+00:00", std::nullopt));
  std::vector<std::string> contents;
  auto messages = db().list_messages(c.id);
  for (auto& m : *messages) contents.push_back(m.content);
  EXPECT_EQ(contents, (std::vector<std::string>{"first", "second", "third", "fourth"}));
  // The conversation takes the moment of the insert, not the message's own time: a row dated 2999
  // must not hold it at the top of the list. Comparing with the bare year works because the times
  // are text.
  EXPECT_LT((*db().list_conversations())[0].updated_at, "2999");
  EXPECT_GT((*db().list_conversations())[0].updated_at, c.updated_at);
}

// The clock set back after messages were written: what is written now still follows them, in
// the store's order as on screen, so a reload shows the thread as it was written.
TEST_F(Conversations, MessagesWrittenAfterTheClockWentBackFollowTheThread) {
  auto c = make("c");
  // Storing messages dated a year ahead has the same effect as setting the clock back, without
  // touching the system clock.
  const auto ahead = std::chrono::system_clock::now() + std::chrono::hours(24 * 365);
  const std::string question_at = format_rfc3339_utc(ahead);
  const std::string answer_at = format_rfc3339_utc(ahead + std::chrono::milliseconds(500));
  ASSERT_TRUE(db().insert_message(c.id, "user", "question", question_at, std::nullopt));
  ASSERT_TRUE(db().insert_message(c.id, "assistant", "answer", answer_at, std::nullopt));
  auto next = db().add_message_with_sources(c.id, "user", "next question", std::nullopt);
  auto reply = db().add_message(c.id, "assistant", "next answer");
  ASSERT_TRUE(next && reply);
  // The real time is a year behind answer_at, so a plain "now" would sort before the question. The
  // new time has to be strictly later than the thread's last one, and the reply's later again.
  EXPECT_GT(next->created_at, answer_at);
  EXPECT_GT(reply->created_at, next->created_at);
  std::vector<std::string> contents;
  for (auto& m : *db().list_messages(c.id)) contents.push_back(m.content);
  EXPECT_EQ(contents, (std::vector<std::string>{"question", "answer", "next question", "next answer"}));
  // Another conversation keeps its own clock.
  auto other = make("other");
  auto first = db().add_message(other.id, "user", "x");
  ASSERT_TRUE(first);
  EXPECT_LT(first->created_at, question_at);
}

// The last messages of a thread, in the thread's own order, ties of time kept by insertion.
TEST_F(Conversations, LastMessagesComeInTheThreadsOrder) {
  auto c = make("c");
  // Message i gets times[i], at seconds 1, 2, 2, 3, 0. The thread therefore reads 4, 0, 1, 2, 3,
  // with 1 before 2 by insertion.
  const char* times[] = {"2026-01-01T00:00:01+00:00", "2026-01-01T00:00:02+00:00", "2026-01-01T00:00:02+00:00",
                         "2026-01-01T00:00:03+00:00", "2026-01-01T00:00:00+00:00"};
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(db().insert_message(c.id, "user", std::to_string(i), times[i], std::nullopt));
  struct Case {
    std::uint32_t last;
    std::vector<std::string> want;
  };
  // The newest are picked but returned oldest first: the last 3 of 4, 0, 1, 2, 3 are 1, 2, 3. Zero
  // gives nothing, and asking for 9 of 5 gives the whole thread.
  for (const auto& k : std::vector<Case>{{0, {}}, {1, {"3"}}, {3, {"1", "2", "3"}}, {5, {"4", "0", "1", "2", "3"}},
                                         {9, {"4", "0", "1", "2", "3"}}}) {
    std::vector<std::string> got;
    for (auto& m : *db().list_last_messages(c.id, k.last)) got.push_back(m.content);
    EXPECT_EQ(got, k.want) << "last " << k.last;
  }
  EXPECT_TRUE(db().list_last_messages("nowhere", 3)->empty());
}

// The messages before one of them, read page by page back from the end of a long thread.
TEST_F(Conversations, LastMessagesBeforeOneComeInTheThreadsOrder) {
  auto c = make("c");
  const char* times[] = {"2026-01-01T00:00:01+00:00", "2026-01-01T00:00:02+00:00", "2026-01-01T00:00:02+00:00",
                         "2026-01-01T00:00:03+00:00", "2026-01-01T00:00:00+00:00"};
  std::vector<std::string> ids;
  for (int i = 0; i < 5; ++i) ids.push_back(db().insert_message(c.id, "user", std::to_string(i), times[i], std::nullopt)->id);
  struct Case {
    std::string before;
    std::uint32_t last;
    std::vector<std::string> want;
  };
  // The thread is again 4, 0, 1, 2, 3. Messages 1 and 2 share a time, so a cut on time alone would
  // lose 1 before 2 or repeat 2 itself; insertion order decides. Nothing comes before 4, the
  // oldest, and an unknown id gives an empty page rather than the end of the thread.
  for (const auto& k : std::vector<Case>{{ids[2], 9, {"4", "0", "1"}}, {ids[2], 2, {"0", "1"}}, {ids[3], 1, {"2"}},
                                         {ids[4], 9, {}}, {"nowhere", 9, {}}}) {
    std::vector<std::string> got;
    for (auto& m : *db().list_last_messages(c.id, k.last, k.before)) got.push_back(m.content);
    EXPECT_EQ(got, k.want) << "before " << k.before << ", last " << k.last;
  }
}

// A thread opened from its end shows "Continuer" on a cut reply as the whole thread does.
TEST_F(Conversations, LastMessagesKeepWhetherAReplyIsUnfinished) {
  auto c = make("c");
  auto cut = db().add_message(c.id, "assistant", "Il était une");
  auto done = db().add_message(c.id, "assistant", "Fin.");
  ASSERT_TRUE(cut && done);
  // The flag is given to update_reply, not to add_message, so each reply is added first and then
  // updated with its final text and state.
  ASSERT_TRUE(db().update_reply(cut->id, "Il était une...", true));
  ASSERT_TRUE(db().update_reply(done->id, "Fin.", false));
  auto states = [](const std::vector<Message>& list) {
    std::vector<bool> out;
    for (auto& m : list) out.push_back(m.unfinished);
    return out;
  };
  EXPECT_EQ(states(*db().list_messages(c.id)), (std::vector<bool>{true, false}));
  EXPECT_EQ(states(*db().list_last_messages(c.id, 2)), (std::vector<bool>{true, false}));
}

TEST_F(Conversations, FullTextRowsFollowEditsRolesAndDeletes) {
  auto c = make("c");
  auto m = *db().add_message(c.id, "user", "pomme");
  ASSERT_TRUE(db().add_message(c.id, "summary", "pomme"));
  ASSERT_TRUE(db().add_message(c.id, "assistant", "   "));
  // One row for three messages: the summary and the blank reply are left out of the index.
  EXPECT_EQ(fts("SELECT count(*) FROM messages_fts"), "1");
  ASSERT_TRUE(db().update_message_content(m.id, "poire"));
  EXPECT_EQ(fts("SELECT count(*) FROM messages_fts WHERE messages_fts MATCH 'pomme'"), "0");
  EXPECT_EQ(fts("SELECT message_id FROM messages_fts WHERE messages_fts MATCH 'poire'"), m.id);
  // The role is changed by plain SQL, outside Db, so the index row has to go as a result of the
  // table change itself and not through a Db method.
  ASSERT_EQ(testing::sql_exec(testing::shared_store_file(), testing::shared_store_key(),
                              "UPDATE messages SET role = 'summary' WHERE id = '" + m.id + "'"),
            "");
  EXPECT_EQ(fts("SELECT count(*) FROM messages_fts"), "0");
  auto n = *db().add_message(c.id, "user", "kiwi");
  ASSERT_TRUE(db().delete_message(n.id));
  EXPECT_EQ(fts("SELECT count(*) FROM messages_fts"), "0");
  ASSERT_TRUE(db().add_message(c.id, "user", "kiwi"));
  // Deleting the conversation must take its messages and their index rows along; otherwise a
  // search could still find text of a deleted thread.
  ASSERT_TRUE(db().delete_conversation(c.id));
  EXPECT_EQ(fts("SELECT count(*) FROM messages"), "0");
  EXPECT_EQ(fts("SELECT count(*) FROM messages_fts"), "0");
}

TEST_F(Conversations, PurgesEmptyRepliesAndEphemeralConversations) {
  auto c = make("c");
  for (auto [role, text] : std::vector<std::pair<std::string, std::string>>{
           {"assistant", ""}, {"assistant", "   "}, {"assistant", "\n"}, {"user", ""}, {"assistant", "ok"}})
    ASSERT_TRUE(db().add_message(c.id, role, text));
  // Of the five messages two go and three stay. The empty user message is not a reply, and only
  // two of the three blank assistant texts are counted.
  EXPECT_EQ(*db().purge_empty_assistant_messages(c.id), 2u);
  EXPECT_EQ(db().list_messages(c.id)->size(), 3u);

  EXPECT_EQ(*db().purge_ephemeral_conversations(), 0u);
  auto e1 = make("e1", true);
  make("e2", true);
  ASSERT_TRUE(db().add_message(e1.id, "user", "temporaire"));
  // The result counts conversations, not messages: 2, although e1 also held a message. That
  // message goes with it, and the ordinary conversation stays.
  EXPECT_EQ(*db().purge_ephemeral_conversations(), 2u);
  EXPECT_EQ(titles(), (std::vector<std::string>{"c"}));
  EXPECT_EQ(fts("SELECT count(*) FROM messages WHERE conversation_id = '" + e1.id + "'"), "0");
}

TEST_F(Conversations, ModelChoiceClearsAStaleProject) {
  auto p = project("P");
  auto c = make("c", false, p.id);
  // With foreign keys off on this connection, deleting the project leaves the conversation
  // pointing at a row that no longer exists.
  ASSERT_EQ(testing::sql_exec(testing::shared_store_file(), testing::shared_store_key(),
                              "PRAGMA foreign_keys=OFF; DELETE FROM projects;"),
            "");
  // Choosing a model must succeed despite the dangling link: the project is cleared and the model
  // stored in the same call.
  ASSERT_TRUE(db().set_conversation_model(c.id, "/m.gguf"));
  auto row = (*db().list_conversations())[0];
  EXPECT_EQ(row.project_id, std::nullopt);
  EXPECT_EQ(row.model_path, "/m.gguf");
}

}  // namespace
}  // namespace quorel
