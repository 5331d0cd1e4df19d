// Store write paths and reads by store size: 3,000, 30,000 and 300,000 messages of about 1 KB,
// in conversations of 500 over a year. Each size's store is generated once and its benchmarks
// run together; the figures that matter are how each path grows with the size (ideally not).
// Run by hand: build/bench/db_store_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "support/db_bench_data.hpp"
#include "support/db_fixture.hpp"

namespace quorel {
namespace {

using testing::TempDir;

constexpr int kPerConversation = 500;

struct ChatStore {
  TempDir dir;
  std::unique_ptr<Db> db;
  testing::GeneratedChats chats;
  std::string key;
  int messages = 0;
  explicit ChatStore(int size) : messages(size) {
    db = std::move(*Db::open(dir / "quorel.db", dir / ".db-key"));
    key = testing::read_text(dir / ".db-key");
    chats = testing::generate_chats(dir / "quorel.db", key, size / kPerConversation, kPerConversation, 1000, false, 365);
  }
};

// One store at a time: the next size's replaces it, so 300,000 messages never sit beside 30,000.
ChatStore& store_of(int size) {
  static std::unique_ptr<ChatStore> current;
  if (!current || current->messages != size) {
    current.reset();
    current = std::make_unique<ChatStore>(size);
  }
  return *current;
}

void message_update(benchmark::State& state, int size) {
  auto& s = store_of(size);
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string& id = s.chats.message_ids[(i * 7919) % s.chats.message_ids.size()];
    auto r = s.db->update_message_content(id, testing::generated_text(i, 1000));
    if (!r) state.SkipWithError(r.error().c_str());
    ++i;
  }
}

// From the end of the store, each id once.
void message_delete(benchmark::State& state, int size) {
  auto& s = store_of(size);
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string& id = s.chats.message_ids[s.chats.message_ids.size() - 1 - (i * 13) % 2000];
    auto r = s.db->delete_message(id);
    if (!r) state.SkipWithError(r.error().c_str());
    ++i;
  }
}

void list_conversation_of_500(benchmark::State& state, int size) {
  auto& s = store_of(size);
  for (auto _ : state) {
    auto r = s.db->list_messages(s.chats.conversation_ids[1]);
    if (!r || r->size() != kPerConversation) state.SkipWithError("wrong listing");
    benchmark::DoNotOptimize(r);
  }
}

void usage_stats_all(benchmark::State& state, int size) {
  auto& s = store_of(size);
  for (auto _ : state) {
    auto stats = s.db->get_usage_stats("all", std::nullopt, std::nullopt);
    // The deletes above took up to 153 messages away (13-step strides over the last 2,000).
    if (!stats || stats->messages > static_cast<std::uint64_t>(size) ||
        stats->messages + 200 < static_cast<std::uint64_t>(size))
      state.SkipWithError("wrong stats");
  }
}

void open_existing_store(benchmark::State& state, int size) {
  auto& s = store_of(size);
  for (auto _ : state) {
    auto db = Db::open(s.dir / "quorel.db", s.dir / ".db-key");
    if (!db) state.SkipWithError(db.error().c_str());
  }
}

void purge_ephemeral_100x50(benchmark::State& state, int size) {
  auto& s = store_of(size);
  for (auto _ : state) {
    state.PauseTiming();
    testing::generate_chats(s.dir / "quorel.db", s.key, 100, 50, 1000, /*ephemeral=*/true);
    state.ResumeTiming();
    auto r = s.db->purge_ephemeral_conversations();
    if (!r || *r != 100) state.SkipWithError("wrong purge");
  }
}

const bool registered = [] {
  for (int size : {3000, 30000, 300000}) {
    const std::string at = "/messages:" + std::to_string(size);
    benchmark::RegisterBenchmark(("BM_MessageUpdate" + at).c_str(), message_update, size)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_MessageDelete" + at).c_str(), message_delete, size)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(150);
    benchmark::RegisterBenchmark(("BM_ListConversationOf500" + at).c_str(), list_conversation_of_500, size)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_UsageStatsAll" + at).c_str(), usage_stats_all, size)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_OpenExistingStore" + at).c_str(), open_existing_store, size)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
    benchmark::RegisterBenchmark(("BM_PurgeEphemeral100x50" + at).c_str(), purge_ephemeral_100x50, size)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
  }
  return true;
}();

}  // namespace
}  // namespace quorel
