// A disk that fills while a reply streams: the reply the window showed is never silently lost.
// The turn tells that its text was not saved and hands that text over whole, so it can be
// saved again once there is room, by the page's command, with the state the turn told (a
// finished reply is no longer the cut one the turn began). The store lives on a small tmpfs
// of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <format>

#include "app/dispatch.hpp"
#include "chat/turn.hpp"
#include "commands/commands.hpp"
#include "support/chat_fixture.hpp"
#include "support/small_disk.hpp"

namespace quorel {
namespace {

constexpr std::uint64_t MiB = 1024 * 1024;

class ChatDiskFull : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!disk.mounted()) GTEST_SKIP() << "no small disk to fill: " << disk.reason();
    commands::register_store_commands(table);
    auto opened = Db::open(disk.path() / "quorel.db", disk.path() / ".db-key");
    ASSERT_TRUE(opened) << opened.error();
    d.db = std::shared_ptr<Db>(std::move(*opened));
    auto conversation = d.db->create_conversation("t", std::nullopt, std::nullopt, false);
    ASSERT_TRUE(conversation) << conversation.error();
    d.conversation_id = conversation->id;
  }
  std::string stored(const std::string& id) {
    auto m = d.db->get_message(id);
    return m && *m ? (*m)->content : "<gone>";
  }
  // A command as the page calls it, through the real command table.
  Result<Json> call(const std::string& name, Json args) {
    AppState state;
    state.db = d.db;
    Dispatcher dispatcher(table, state, d.events);
    std::optional<Result<Json>> answer;
    dispatcher.dispatch(name, std::move(args), [&](Result<Json> r) { answer = std::move(r); });
    return answer ? *answer : fail("no answer");
  }
  std::string token_text() {
    std::string all;
    for (auto& t : d.events.of("chat:token")) all += t["token"].get<std::string>();
    return all;
  }

  // First, so that the threads started later write into it as well.
  test::SmallDisk disk{8 * MiB};
  chattest::ChatDouble d;
  CommandTable table;
};

TEST_F(ChatDiskFull, AReplyWhoseSaveFailsIsHandedBackWholeAndToldUnsaved) {
  struct Case {
    const char* what;
    Json finish;
    bool cut;
  } cases[] = {
      {"a finished reply", "stop", false},
      {"a reply the server cut at its length", "length", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    d.events.clear();
    std::error_code ec;
    std::filesystem::remove(disk.path() / "filler", ec);
    std::vector<std::string> words;
    for (int i = 0; i < 300; ++i) words.push_back(std::format("mot{} ", i));
    d.start(Json::array({Json{{"chunks", words}, {"finish_reason", c.finish}}}));
    int tokens = 0;
    d.events.on_event = [&](std::string_view name, const Json&) {
      if (name == "chat:token" && ++tokens == 10) disk.fill_leaving(0);
    };
    chat::ChatTurnRequest request{d.conversation_id, {{"user", "Bonjour ?"}}, std::nullopt, {}, std::nullopt,
                                  std::uint32_t{0}};
    auto r = chat::stream_chat(d.services(), std::move(request));
    d.events.on_event = nullptr;
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("full"), std::string::npos) << r.error();

    const auto errors = d.events.of("chat:error");
    ASSERT_EQ(errors.size(), 1u);
    const Json& e = errors[0];
    EXPECT_EQ(e["error"], r.error());
    EXPECT_EQ(e["unsaved"], true);
    EXPECT_EQ(e["truncated"], c.cut);
    const std::string shown = e["content"].get<std::string>();
    EXPECT_TRUE(shown.starts_with(token_text().substr(0, token_text().size() - 1))) << shown;
    EXPECT_NE(shown.find("mot299"), std::string::npos);
    const std::string id = e["message_id"].get<std::string>();
    EXPECT_NE(stored(id), shown);  // what the disk refused

    // Room again: the page saves the text handed back with the state told, and a reload reads both.
    std::filesystem::remove(disk.path() / "filler", ec);
    auto saved = call("update_message_content", {{"id", id}, {"content", shown}, {"unfinished", e["truncated"]}});
    ASSERT_TRUE(saved) << saved.error();
    auto reloaded = call("list_messages", {{"conversationId", d.conversation_id}});
    ASSERT_TRUE(reloaded) << reloaded.error();
    const auto row = std::find_if(reloaded->begin(), reloaded->end(), [&](const Json& m) { return m["id"] == id; });
    ASSERT_NE(row, reloaded->end());
    EXPECT_EQ((*row)["content"], shown);
    EXPECT_EQ(row->value("unfinished", false), c.cut);
    d.runtime.stop();
  }
}

}  // namespace
}  // namespace quorel
