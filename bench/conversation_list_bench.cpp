// The sidebar's list: `list_conversations` read from the store and written as the page's JSON
// answer, at 11 conversations and at 5,001 (102,000 messages). The figure that matters is the
// cost per conversation listed at each size (ideally the same: no cost from the messages).
// Run by hand: build/bench/conversation_list_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <memory>

#include "support/db_bench_data.hpp"
#include "support/db_fixture.hpp"
#include "util/json.hpp"

namespace quorel {
namespace {

struct Store {
  testing::TempDir dir;
  std::unique_ptr<Db> db;
  int conversations;
  explicit Store(int count) : conversations(count) {
    db = std::move(*Db::open(dir / "quorel.db", dir / ".db-key"));
    const auto key = testing::read_text(dir / ".db-key");
    testing::generate_chats(dir / "quorel.db", key, count - 1, 20, 200, false, 365);
    testing::generate_chats(dir / "quorel.db", key, 1, count > 11 ? 2000 : 20, 200, false, 365);
  }
};

Store& store_of(int count) {
  static std::unique_ptr<Store> current;
  if (!current || current->conversations != count) {
    current.reset();
    current = std::make_unique<Store>(count);
  }
  return *current;
}

void list_conversations_answer(benchmark::State& state) {
  auto& s = store_of(static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto list = s.db->list_conversations();
    if (!list) return state.SkipWithError(list.error().c_str());
    Json answer = Json::array();
    for (const auto& c : *list) answer.push_back(to_json(c));
    bytes = dump_compact(answer).size();
  }
  state.counters["answer_kb"] = static_cast<double>(bytes) / 1024;
  state.counters["per_conversation"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * s.conversations,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(list_conversations_answer)->Arg(11)->Arg(5001)->Unit(benchmark::kMillisecond);

// The store's read alone, for its share of the answer.
void list_conversations_read(benchmark::State& state) {
  auto& s = store_of(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto list = s.db->list_conversations();
    if (!list) return state.SkipWithError(list.error().c_str());
    benchmark::DoNotOptimize(list->size());
  }
  state.counters["per_conversation"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * s.conversations,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(list_conversations_read)->Arg(11)->Arg(5001)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorel
