// The store commands through the dispatcher, as the page calls them.
#include "app/dispatch.hpp"
#include "commands/commands.hpp"
#include "support/db_fixture.hpp"

namespace quorel {
namespace {

// Runs the store commands by name with JSON arguments on a test store and checks the JSON or the
// error text they answer. The fixture fills the command table once, lends its store to the
// application state in SetUp, and builds a dispatcher for each call over that table, that state
// and this emitter, which drops events. Tests go through ok() when a call should succeed and
// error() when it should be refused. Some also write through db() directly, to prepare data the
// commands then read from the same store.
struct NoEvents : Emitter {
  void emit(std::string_view, const Json&) override {}
};

class StoreCommands : public testing::StoreTest {
 protected:
  // Registration needs just the table, so it can happen before SetUp has put a store in the state.
  StoreCommands() { commands::register_store_commands(table_); }
  void SetUp() override {
    // The base setup must come first: the next lines take the address of db().
    StoreTest::SetUp();
    // The empty deleter lets a test reset this pointer without destroying the store.
    state_.db = std::shared_ptr<Db>(&db(), [](Db*) {});  // the fixture owns the store
  }
  // The answer is read as soon as dispatch returns, so this helper suits commands that call back
  // before then. A name the dispatcher does not handle becomes the error "not handled", distinct
  // from a refusal by the command itself.
  Result<Json> call(const std::string& name, Json args = Json::object()) {
    Dispatcher dispatcher(table_, state_, events_);
    std::optional<Result<Json>> answer;
    bool handled = dispatcher.dispatch(name, std::move(args), [&](Result<Json> r) { answer = std::move(r); });
    if (!handled) return fail("not handled");
    return *answer;
  }
  // A failed call is recorded without stopping the test, which goes on with a null Json. The
  // message after EXPECT_TRUE is evaluated on failure alone, so r.error() is not read on success.
  Json ok(const std::string& name, Json args = Json::object()) {
    auto r = call(name, std::move(args));
    EXPECT_TRUE(r) << name << ": " << r.error();
    return r ? *r : Json();
  }
  // An unexpected success returns a placeholder that matches none of the expected texts, so both
  // the equality checks and the find() checks fail on it.
  std::string error(const std::string& name, Json args) {
    auto r = call(name, std::move(args));
    return r ? "(no error)" : r.error();
  }

  CommandTable table_;
  AppState state_;
  NoEvents events_;
};

TEST_F(StoreCommands, EveryStoreCommandIsRegistered) {
  for (const char* name :
       {"list_conversations", "create_conversation", "rename_conversation", "pin_conversation", "delete_conversation",
        "set_conversation_model", "set_conversation_project", "set_conversation_ephemeral",
        "purge_ephemeral_conversations", "list_messages", "add_user_message", "update_message_content",
        "delete_message", "list_projects", "create_project", "update_project", "delete_project",
        "list_project_memories", "add_project_memory", "update_project_memory", "delete_project_memory",
        "project_memory_source_ready", "list_local_models", "list_source_roots", "list_project_source_roots",
        "list_indexed_files", "get_usage_stats", "get_conversation"})
    EXPECT_NE(table_.find(name), nullptr) << name;
  // Command names are case-sensitive.
  EXPECT_EQ(table_.find("List_conversations"), nullptr);
}

TEST_F(StoreCommands, WithoutTheStoreNothingRuns) {
  // Empties the state's pointer while the command table stays filled, so the command is found and
  // then refused for lack of a store.
  state_.db.reset();
  EXPECT_EQ(error("list_conversations", Json::object()), unregistered_state_text);
}

TEST_F(StoreCommands, CreateConversationDefaults) {
  Json c = ok("create_conversation");
  EXPECT_EQ(c["title"], "Nouvelle conversation");
  EXPECT_TRUE(c["model_path"].is_null());
  EXPECT_EQ(c["ephemeral"], false);
  ASSERT_TRUE(db().set_setting("default_model_path", "/models/a.gguf"));
  // A null modelPath counts as absent and takes the default setting, but an empty title is a title
  // given and stays empty.
  c = ok("create_conversation", {{"title", ""}, {"modelPath", nullptr}, {"projectId", nullptr}, {"ephemeral", nullptr}});
  EXPECT_EQ(c["title"], "");
  EXPECT_EQ(c["model_path"], "/models/a.gguf");
  c = ok("create_conversation", {{"modelPath", "/b.gguf"}, {"ephemeral", true}});
  EXPECT_EQ(c["model_path"], "/b.gguf");
  EXPECT_EQ(c["ephemeral"], true);
  // Purging answers the number of conversations removed. Three were created and one is ephemeral,
  // so it gives 1, then 0, and two remain in the list.
  EXPECT_EQ(ok("purge_ephemeral_conversations"), 1);
  EXPECT_EQ(ok("purge_ephemeral_conversations"), 0);
  EXPECT_EQ(ok("list_conversations").size(), 2u);
}

TEST_F(StoreCommands, ArgumentsAreCheckedBeforeTheWork) {
  // No conversation "x" exists, so an error naming the argument shows that the arguments are
  // checked before the lookup. The last call of this test has valid arguments and does reach the
  // lookup.
  EXPECT_NE(error("rename_conversation", {{"id", "x"}}).find("title"), std::string::npos);
  EXPECT_NE(error("pin_conversation", {{"id", "x"}, {"pinned", "yes"}}).find("pinned"), std::string::npos);
  EXPECT_NE(error("add_user_message", {{"conversationId", "x"}, {"content", "c"}, {"localSources", 5}})
                .find("localSources"),
            std::string::npos);
  EXPECT_NE(error("add_user_message", {{"conversationId", "x"}, {"content", "c"},
                                       {"localSources", Json::parse(R"([{"kind":"file"}])")}})
                .find("missing field `id`"),
            std::string::npos);
  EXPECT_EQ(error("pin_conversation", {{"id", "x"}, {"pinned", true}}), "discussion introuvable");
}

TEST_F(StoreCommands, UserMessagesWithSources) {
  Json c = ok("create_conversation");
  // A source may be an object or an array of its fields in order. The second one reads as kind,
  // id, conversation_id, project_id, title and snippet; its null project_id is written back as
  // null, while the null in seventh place leaves no key.
  Json sources = Json::parse(R"([{"kind":"file","id":"f","title":"a.txt","snippet":"s","path":"/a.txt"},)"
                             R"(["message","m","c",null,"T","S",null]])");
  Json m = ok("add_user_message", {{"conversationId", c["id"]}, {"content", "bonjour"}, {"localSources", sources}});
  EXPECT_EQ(m["role"], "user");
  ASSERT_EQ(m["local_sources"].size(), 2u);
  EXPECT_EQ(dump_compact(m["local_sources"][1]),
            R"({"kind":"message","id":"m","conversation_id":"c","project_id":null,"title":"T","snippet":"S"})");
  // An empty source list is the same as none: the key is left out of the message.
  Json plain = ok("add_user_message", {{"conversationId", c["id"]}, {"content", "x"}, {"localSources", Json::array()}});
  EXPECT_FALSE(plain.contains("local_sources"));
  Json listed = ok("list_messages", {{"conversationId", c["id"]}});
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["local_sources"], m["local_sources"]);
  // Only the last one, as an opened thread asks first.
  Json last = ok("list_messages", {{"conversationId", c["id"]}, {"last", 1}});
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last[0]["content"], "x");
  // And the one before it, as the thread is then read back.
  Json before = ok("list_messages", {{"conversationId", c["id"]}, {"last", 5}, {"before", last[0]["id"]}});
  ASSERT_EQ(before.size(), 1u);
  EXPECT_EQ(before[0]["id"], listed[0]["id"]);
}

// Both commands refuse blank ids, the ideographic space U+3000 included, and the 80-byte limit
// applies before trimming. The "__pending__" prefix is refused for deletion but accepted for an
// update; without its last underscore it is an ordinary id.
TEST_F(StoreCommands, MessageIdAndLengthRules) {
  Json c = ok("create_conversation");
  Json m = ok("add_user_message", {{"conversationId", c["id"]}, {"content", "x"}});
  std::string id = m["id"];
  struct Case {
    std::string command;
    std::string id;
    bool refused;
  } cases[] = {
      {"delete_message", "__pending__", true},
      {"delete_message", "__pending__42", true},
      {"delete_message", "__pending_", false},
      {"update_message_content", "__pending__42", false},
      {"delete_message", std::string(80, 'a'), false},
      {"delete_message", std::string(81, 'a'), true},
      {"delete_message", " " + std::string(79, 'a') + " ", true},  // 81 bytes as received
      {"update_message_content", "   ", true},
      {"delete_message", "\u3000", true},
  };
  for (const auto& k : cases) {
    // Both commands get the same arguments, so delete_message must tolerate a content it has no
    // use for. Accepted ids need not exist: the call succeeds even when no message has that id.
    auto r = call(k.command, {{"id", k.id}, {"content", "y"}});
    if (k.refused) {
      ASSERT_FALSE(r) << k.command << " [" << k.id << "]";
      EXPECT_EQ(r.error(), "message invalide");
    } else {
      EXPECT_TRUE(r) << k.command << " [" << k.id << "]";
    }
  }
  std::string longest;
  // The limit counts characters, not bytes. "é" takes two bytes in UTF-8, so 400000 of them pass
  // at 800000 bytes, while 400001 one-byte letters are refused.
  for (int i = 0; i < 400000; ++i) longest += "é";
  EXPECT_TRUE(call("update_message_content", {{"id", id}, {"content", longest}}));
  EXPECT_EQ(error("update_message_content", {{"id", id}, {"content", std::string(400001, 'a')}}), "message trop long");
  EXPECT_EQ(ok("list_messages", {{"conversationId", c["id"]}})[0]["content"].get<std::string>().size(), 800000u);
  EXPECT_EQ(ok("delete_message", {{"id", id}}), nullptr);
}

TEST_F(StoreCommands, AReplySavedWithItsStateIsStoredWithIt) {
  Json c = ok("create_conversation");
  // Goes to the store directly because add_user_message writes the user role, and this test needs
  // an assistant reply.
  auto reply = db().add_message(c["id"].get<std::string>(), "assistant", "");
  ASSERT_TRUE(reply) << reply.error();
  ASSERT_TRUE(db().update_reply(reply->id, "", true));  // as a turn starts it
  const auto stored = [&] { return ok("list_messages", {{"conversationId", c["id"]}})[0]; };
  // The rows depend on their order, each starting from the state the one before left. From true,
  // the state goes to false, stays false on null, becomes true, and stays true when the argument
  // is absent.
  struct Case {
    const char* what;
    std::optional<Json> unfinished;
    bool unfinished_after;
  } cases[] = {
      {"finished", Json(false), false},
      {"null keeps the state", Json(nullptr), false},
      {"cut", Json(true), true},
      {"absent keeps the state", std::nullopt, true},
  };
  for (const auto& k : cases) {
    Json args = {{"id", reply->id}, {"content", k.what}};
    // An empty optional leaves the key out, whereas Json(nullptr) sends an explicit null; the two
    // cases are tested apart.
    if (k.unfinished) args["unfinished"] = *k.unfinished;
    ok("update_message_content", args);
    // A message without the key counts as finished.
    EXPECT_EQ(stored().value("unfinished", false), k.unfinished_after) << k.what;
    EXPECT_EQ(stored()["content"], k.what);
  }
  EXPECT_NE(error("update_message_content", {{"id", reply->id}, {"content", "x"}, {"unfinished", "oui"}}).find("unfinished"),
            std::string::npos);
  EXPECT_EQ(stored()["content"], "absent keeps the state");  // a refused call changes nothing
}

TEST_F(StoreCommands, ProjectsMemoriesAndReadiness) {
  // The name is trimmed, and null instructions are stored as an empty string.
  Json p = ok("create_project", {{"name", "  Maison "}, {"instructions", nullptr}});
  EXPECT_EQ(p["name"], "Maison");
  EXPECT_EQ(p["instructions"], "");
  EXPECT_EQ(ok("update_project", {{"id", p["id"]}, {"name", "M"}}), nullptr);
  EXPECT_EQ(error("update_project", {{"id", "nope"}, {"name", "M"}}), "projet introuvable");
  Json mem = ok("add_project_memory", {{"projectId", p["id"]}, {"content", " fait "}});
  EXPECT_EQ(dump_compact(ok("list_project_memories", {{"projectId", p["id"]}})), "[" + dump_compact(mem) + "]");
  EXPECT_EQ(ok("update_project_memory", {{"id", mem["id"]}, {"content", "autre"}}), nullptr);
  EXPECT_EQ(ok("delete_project_memory", {{"id", mem["id"]}}), nullptr);

  Json c = ok("create_conversation", {{"projectId", p["id"]}});
  // Three messages are not enough for the project to be ready; the fourth tips it over.
  for (int i = 0; i < 3; ++i) ok("add_user_message", {{"conversationId", c["id"]}, {"content", "m"}});
  EXPECT_EQ(ok("project_memory_source_ready", {{"projectId", p["id"]}}), false);
  ok("add_user_message", {{"conversationId", c["id"]}, {"content", "m"}});
  EXPECT_EQ(ok("project_memory_source_ready", {{"projectId", p["id"]}}), true);
  // A null projectId takes the conversation out of the project, and its four messages no longer
  // count, so readiness falls back to false.
  EXPECT_EQ(ok("set_conversation_project", {{"id", c["id"]}, {"projectId", nullptr}}), nullptr);
  EXPECT_EQ(ok("project_memory_source_ready", {{"projectId", p["id"]}}), false);
  EXPECT_EQ(ok("delete_project", {{"id", p["id"]}}), nullptr);
  EXPECT_TRUE(ok("list_projects").empty());
}

TEST_F(StoreCommands, ConversationRowsAndListings) {
  Json c = ok("create_conversation");
  EXPECT_EQ(ok("rename_conversation", {{"id", c["id"]}, {"title", "Plan"}}), nullptr);
  EXPECT_EQ(ok("pin_conversation", {{"id", c["id"]}, {"pinned", true}}), nullptr);
  EXPECT_EQ(ok("set_conversation_model", {{"id", c["id"]}, {"modelPath", "/m.gguf"}}), nullptr);
  // This comes after the pin on purpose of the check below: once the conversation is ephemeral,
  // its row shows pinned as false although the pin succeeded.
  EXPECT_EQ(ok("set_conversation_ephemeral", {{"id", c["id"]}, {"ephemeral", true}}), nullptr);
  Json row = ok("list_conversations")[0];
  EXPECT_EQ(row["title"], "Plan");
  EXPECT_EQ(row["pinned"], false);
  EXPECT_EQ(row["model_path"], "/m.gguf");
  EXPECT_EQ(ok("delete_conversation", {{"id", c["id"]}}), nullptr);
  EXPECT_EQ(ok("list_local_models"), Json::array());
  EXPECT_EQ(ok("list_source_roots"), Json::array());
  // An unknown project gives an empty array, not an error.
  EXPECT_EQ(ok("list_project_source_roots", {{"projectId", "x"}}), Json::array());
}

// The row a change leaves is the one the list would show, field for field.
TEST_F(StoreCommands, OneRowReadsAsTheListShowsIt) {
  Json c = ok("create_conversation", {{"title", "Plan"}, {"modelPath", "/m.gguf"}});
  ok("create_conversation");
  ok("rename_conversation", {{"id", c["id"]}, {"title", "Plan \"B\""}});
  Json list = ok("list_conversations");
  Json row = ok("get_conversation", {{"id", c["id"]}});
  // The renamed conversation must head the list, ahead of the one created after it.
  EXPECT_EQ(row, list[0]);
  EXPECT_EQ(row["title"], "Plan \"B\"");
  EXPECT_EQ(error("get_conversation", {{"id", "absente"}}), "discussion introuvable");
  EXPECT_EQ(error("get_conversation", Json::object()), "command get_conversation missing required key id");
}

TEST_F(StoreCommands, IndexedFilesAndUsageStatsArguments) {
  auto root = *db().insert_source_root("/home/u", "u", "global");
  std::vector<SourceFileUpdate> files;
  for (int i = 0; i < 45; ++i) files.push_back({"/home/u/Downloads/f" + std::to_string(100 + i), "f", "c", 0, 0});
  files.push_back({"/home/u/Desktop/d", "d", "c", 0, 0});
  ASSERT_TRUE(db().apply_source_file_updates(root.id, files, {}));
  // A blank projectId is accepted, and an empty folderNames gives way to folderName, which leaves
  // the single Desktop file.
  Json page = ok("list_indexed_files", {{"projectId", "   "}, {"pathPrefix", nullptr}, {"folderName", "Desktop"},
                                        {"folderNames", Json::array()}, {"limit", nullptr}});
  EXPECT_EQ(page["label"], "Desktop");
  EXPECT_EQ(page["total"], 1);
  // A filled folderNames wins over folderName, and the French folder name finds Downloads. Without
  // a limit the page stops at 40 files, while total still counts all 45.
  page = ok("list_indexed_files", {{"folderName", "Desktop"}, {"folderNames", {"Téléchargements"}}});
  EXPECT_EQ(page["label"], "Downloads");
  EXPECT_EQ(page["files"].size(), 40u);
  EXPECT_EQ(page["total"], 45);
  // A limit of 0 is raised to 1, but a negative one is refused.
  EXPECT_EQ(ok("list_indexed_files", {{"pathPrefix", "/home/u"}, {"limit", 0}})["files"].size(), 1u);
  EXPECT_EQ(error("list_indexed_files", {{"limit", -1}}).find("limit") != std::string::npos, true);

  EXPECT_EQ(error("get_usage_stats", {{"range", "week"}}), "plage invalide");
  EXPECT_EQ(error("get_usage_stats", {{"range", "custom"}, {"start", nullptr}}), "date de début requise");
  Json stats = ok("get_usage_stats", {{"range", "7d"}, {"start", nullptr}, {"end", nullptr}});
  EXPECT_EQ(stats["range"], "7d");
  // The seven days are listed even though this test stores no message.
  EXPECT_EQ(stats["days"].size(), 7u);
}

}  // namespace
}  // namespace quorel
