// Store write paths and reads at 30,000 messages of about 1 KB.
#include <benchmark/benchmark.h>

#include "support/db_bench_data.hpp"
#include "support/db_fixture.hpp"

namespace quorel {
namespace {

using testing::TempDir;

struct ChatStore {
  TempDir dir;
  std::unique_ptr<Db> db;
  testing::GeneratedChats chats;
  std::string key;
  ChatStore() {
    db = std::move(*Db::open(dir / "quorel.db", dir / ".db-key"));
    key = testing::read_text(dir / ".db-key");
    // 59 conversations of 500 messages plus a small one: 30,000 messages.
    chats = testing::generate_chats(dir / "quorel.db", key, 60, 500, 1000);
  }
  static ChatStore& get() {
    static ChatStore s;
    return s;
  }
};

void BM_MessageUpdate(benchmark::State& state) {
  auto& s = ChatStore::get();
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string& id = s.chats.message_ids[(i * 7919) % s.chats.message_ids.size()];
    auto r = s.db->update_message_content(id, testing::generated_text(i, 1000));
    if (!r) state.SkipWithError(r.error().c_str());
    ++i;
  }
}
BENCHMARK(BM_MessageUpdate)->Unit(benchmark::kMillisecond);

void BM_MessageDelete(benchmark::State& state) {
  auto& s = ChatStore::get();
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string& id = s.chats.message_ids[s.chats.message_ids.size() - 1 - (i * 13) % 20000];
    auto r = s.db->delete_message(id);
    if (!r) state.SkipWithError(r.error().c_str());
    ++i;
  }
}
BENCHMARK(BM_MessageDelete)->Unit(benchmark::kMillisecond)->Iterations(500);

void BM_ListConversationOf500(benchmark::State& state) {
  auto& s = ChatStore::get();
  for (auto _ : state) {
    auto r = s.db->list_messages(s.chats.conversation_ids[3]);
    if (!r || r->size() != 500) state.SkipWithError("wrong listing");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ListConversationOf500)->Unit(benchmark::kMillisecond);

void BM_PurgeEphemeral100x50(benchmark::State& state) {
  auto& s = ChatStore::get();
  for (auto _ : state) {
    state.PauseTiming();
    testing::generate_chats(s.dir / "quorel.db", s.key, 100, 50, 1000, /*ephemeral=*/true);
    state.ResumeTiming();
    auto r = s.db->purge_ephemeral_conversations();
    if (!r || *r != 100) state.SkipWithError("wrong purge");
  }
}
BENCHMARK(BM_PurgeEphemeral100x50)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_OpenExistingStore(benchmark::State& state) {
  auto& s = ChatStore::get();
  for (auto _ : state) {
    auto db = Db::open(s.dir / "quorel.db", s.dir / ".db-key");
    if (!db) state.SkipWithError(db.error().c_str());
  }
}
BENCHMARK(BM_OpenExistingStore)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace quorel
