// Lock poisoning: a store call abandoned by an exception while it holds the lock poisons the
// store for good; every later call answers the poisoned error, and the app goes on serving.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "app/dispatch.hpp"
#include "commands/commands.hpp"
#include "support/db_fixture.hpp"

namespace {

// Armed, the next allocation of at least this many bytes fails, as when memory runs out.
std::atomic<std::size_t> fail_allocation_from{SIZE_MAX};

}  // namespace

void* operator new(std::size_t size) {
  std::size_t armed = fail_allocation_from.load(std::memory_order_relaxed);
  if (size >= armed && fail_allocation_from.compare_exchange_strong(armed, SIZE_MAX)) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// Kept out of line: inlined at a delete, GCC pairs the free with the operator new above and
// warns of a mismatch that is not one.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace quorel {
namespace {

struct NoEvents : Emitter {
  void emit(std::string_view, const Json&) override {}
};

// A message far larger than anything else the test allocates: reading it back allocates its
// text inside the lock.
constexpr std::size_t big = 3'000'017;

TEST(DbPoison, APanicInsideTheLockPoisonsEveryLaterCallAndTheAppStaysUp) {
  testing::TempDir dir;
  auto opened = Db::open(dir / "quorel.db", dir / ".db-key");
  ASSERT_TRUE(opened) << opened.error();
  std::shared_ptr<Db> db = std::move(*opened);
  auto c = db->create_conversation("c", std::nullopt, std::nullopt, false);
  ASSERT_TRUE(c);
  ASSERT_TRUE(db->add_message(c->id, "user", std::string(big, 'x')));

  CommandTable table = commands::build_command_table();
  AppState state;
  state.db = db;
  NoEvents events;
  Dispatcher dispatcher(table, state, events);
  auto call = [&](const std::string& name, Json args) {
    std::optional<Result<Json>> answer;
    EXPECT_TRUE(dispatcher.dispatch(name, std::move(args), [&](Result<Json> r) { answer = std::move(r); }));
    EXPECT_TRUE(answer) << name;
    return answer.value_or(fail("no answer"));
  };

  ASSERT_TRUE(call("list_conversations", Json::object()));
  fail_allocation_from = big;
  auto failed = call("list_messages", Json{{"conversationId", c->id}});
  fail_allocation_from = SIZE_MAX;
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), std::bad_alloc().what());

  for (const char* name : {"list_conversations", "list_projects", "list_local_models"}) {
    auto r = call(name, Json::object());
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error(), "poisoned lock: another task failed inside") << name;
  }
  EXPECT_EQ(db->list_messages(c->id).error(), "poisoned lock: another task failed inside");
  // Commands that do not touch the store are still served.
  EXPECT_TRUE(call("get_app_data_dir", Json::object()));
}

}  // namespace
}  // namespace quorel
