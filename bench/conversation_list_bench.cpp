// The sidebar's list: `list_conversations` read from the store and written as the page's JSON
// answer, at 11 conversations and at 5,001 (102,000 messages), whole and step by step. The
// figure that matters is the cost per conversation listed at each size (ideally the same: no
// cost from the messages).
// Run by hand: build/bench/conversation_list_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <memory>

#include "support/db_bench_data.hpp"
#include "support/db_fixture.hpp"
#include "app/bridge_message.hpp"
#include "db/records.hpp"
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

// Time per conversation listed, the figure to compare across sizes.
void per_conversation(benchmark::State& state, const Store& s) {
  state.counters["per_conversation"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * s.conversations,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

Store& store_of(int count) {
  static std::unique_ptr<Store> current;
  if (!current || current->conversations != count) {
    current.reset();
    current = std::make_unique<Store>(count);
  }
  return *current;
}

// The whole native side of one answer: the store's read, the JSON text written row by row, the
// bridge's envelope and the script that hands it to the page (the text again, as a string
// literal).
void list_conversations_answer(benchmark::State& state) {
  auto& s = store_of(static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto list = s.db->list_conversations();
    if (!list) return state.SkipWithError(list.error().c_str());
    std::string text;
    write_json(text, *list);
    std::string script = dump_compact(Json(reply_text(Answer::written(std::move(text)))));
    bytes = script.size();
    benchmark::DoNotOptimize(script.data());
  }
  state.counters["script_kb"] = static_cast<double>(bytes) / 1024;
  per_conversation(state, s);
}
BENCHMARK(list_conversations_answer)->Arg(11)->Arg(5001)->Unit(benchmark::kMillisecond);

// The same answer made as before, through the value tree and its dump, for comparison.
void list_conversations_answer_through_value(benchmark::State& state) {
  auto& s = store_of(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto list = s.db->list_conversations();
    if (!list) return state.SkipWithError(list.error().c_str());
    std::string script = dump_compact(Json(reply_text(Answer(to_json(*list)))));
    benchmark::DoNotOptimize(script.data());
  }
  per_conversation(state, s);
}
BENCHMARK(list_conversations_answer_through_value)->Arg(11)->Arg(5001)->Unit(benchmark::kMillisecond);

// The steps, from rows already read: the text written row by row, the value tree, the tree's
// dump, and the script's string literal of the envelope.
void list_conversations_written(benchmark::State& state) {
  auto& s = store_of(static_cast<int>(state.range(0)));
  auto list = s.db->list_conversations();
  if (!list) return state.SkipWithError(list.error().c_str());
  for (auto _ : state) {
    std::string text;
    write_json(text, *list);
    benchmark::DoNotOptimize(text.data());
  }
  per_conversation(state, s);
}
BENCHMARK(list_conversations_written)->Arg(11)->Arg(5001)->Unit(benchmark::kMillisecond);

void list_conversations_value(benchmark::State& state) {
  auto& s = store_of(static_cast<int>(state.range(0)));
  auto list = s.db->list_conversations();
  if (!list) return state.SkipWithError(list.error().c_str());
  for (auto _ : state) {
    Json value = to_json(*list);
    benchmark::DoNotOptimize(value.size());
  }
  per_conversation(state, s);
}
BENCHMARK(list_conversations_value)->Arg(11)->Arg(5001)->Unit(benchmark::kMillisecond);

void list_conversations_value_dump(benchmark::State& state) {
  auto& s = store_of(static_cast<int>(state.range(0)));
  auto list = s.db->list_conversations();
  if (!list) return state.SkipWithError(list.error().c_str());
  Json value = to_json(*list);
  for (auto _ : state) {
    std::string text = dump_compact(value);
    benchmark::DoNotOptimize(text.data());
  }
  per_conversation(state, s);
}
BENCHMARK(list_conversations_value_dump)->Arg(11)->Arg(5001)->Unit(benchmark::kMillisecond);

void list_conversations_script(benchmark::State& state) {
  auto& s = store_of(static_cast<int>(state.range(0)));
  auto list = s.db->list_conversations();
  if (!list) return state.SkipWithError(list.error().c_str());
  Json text(reply_text(Answer(to_json(*list))));
  for (auto _ : state) {
    std::string script = dump_compact(text);
    benchmark::DoNotOptimize(script.data());
  }
  per_conversation(state, s);
}
BENCHMARK(list_conversations_script)->Arg(11)->Arg(5001)->Unit(benchmark::kMillisecond);

// The store's read alone, for its share of the answer.
void list_conversations_read(benchmark::State& state) {
  auto& s = store_of(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto list = s.db->list_conversations();
    if (!list) return state.SkipWithError(list.error().c_str());
    benchmark::DoNotOptimize(list->size());
  }
  per_conversation(state, s);
}
BENCHMARK(list_conversations_read)->Arg(11)->Arg(5001)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorel
