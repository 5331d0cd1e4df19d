// The reply store's background saves: only the newest waiting text is written, and any other
// operation, or the store's end, first brings the message up to that newest text.
#include <gtest/gtest.h>

#include <functional>

#include "chat/reply_store.hpp"
#include "support/db_fixture.hpp"

namespace quorel {
namespace {

class ReplyStoreTest : public testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    auto conversation = db().create_conversation("Essai", std::nullopt, std::nullopt, false);
    ASSERT_TRUE(conversation) << conversation.error();
    conversation_id = conversation->id;
  }
  std::string stored(const std::string& id) {
    auto m = db().get_message(id);
    return m && *m ? (*m)->content : "<gone>";
  }
  std::string conversation_id;
};

// Saves asked faster than the writer's pace: whatever operation follows sees the last text.
TEST_F(ReplyStoreTest, EveryOperationSeesTheNewestBackgroundSave) {
  chat::DbReplyStore store(db());
  const struct {
    const char* name;
    std::function<std::string(chat::DbReplyStore&, const std::string&)> then;
    std::string expected;
  } cases[] = {
      {"read", [](auto& s, const auto& id) { return (*s.get_message(id))->content; }, "un deux trois 49"},
      {"save", [&](auto& s, const auto& id) { (void)s.save(id, "final", false); return stored(id); }, "final"},
      {"remove", [&](auto& s, const auto& id) { (void)s.remove(id); return stored(id); }, "<gone>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = store.add_assistant_message(conversation_id);
    ASSERT_TRUE(m);
    for (int i = 0; i < 50; ++i) store.save_in_background(m->id, "un deux trois " + std::to_string(i));
    EXPECT_EQ(c.then(store, m->id), c.expected);
  }
}

TEST_F(ReplyStoreTest, TheStoresEndWritesWhatIsStillWaiting) {
  std::string id;
  {
    chat::DbReplyStore store(db());
    auto m = store.add_assistant_message(conversation_id);
    ASSERT_TRUE(m);
    id = m->id;
    store.save_in_background(id, "premier");
    store.save_in_background(id, "premier et second");
  }
  EXPECT_EQ(stored(id), "premier et second");
}

}  // namespace
}  // namespace quorel
