// The read behind opening a long conversation: 1,000 messages of about 1 KB listed, turned
// into the page's JSON, and written as the reply's text, each step measured on its own.
// Run by hand: build/bench/message_list_bench
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "app/bridge_message.hpp"
#include "db/records.hpp"
#include "support/db_bench_data.hpp"
#include "support/db_fixture.hpp"
#include "util/json.hpp"

namespace quorel {
namespace {

struct Thread {
  testing::TempDir dir;
  std::unique_ptr<Db> db;
  std::string conversation;
  Thread() {
    db = std::move(*Db::open(dir / "quorel.db", dir / ".db-key"));
    auto chats = testing::generate_chats(dir / "quorel.db", testing::read_text(dir / ".db-key"), 2, 1000, 1000);
    conversation = chats.conversation_ids[0];
  }
};

Thread& thread() {
  static Thread t;
  return t;
}

void list_read(benchmark::State& state) {
  auto& t = thread();
  for (auto _ : state) benchmark::DoNotOptimize(t.db->list_messages(t.conversation));
}

void list_to_json(benchmark::State& state) {
  auto& t = thread();
  auto messages = *t.db->list_messages(t.conversation);
  for (auto _ : state) benchmark::DoNotOptimize(to_json(messages));
}

void list_reply_text(benchmark::State& state) {
  auto& t = thread();
  Result<Json> listed = to_json(*t.db->list_messages(t.conversation));
  for (auto _ : state) benchmark::DoNotOptimize(reply_text(listed));
}

BENCHMARK(list_read)->Unit(benchmark::kMillisecond);
BENCHMARK(list_to_json)->Unit(benchmark::kMillisecond);
BENCHMARK(list_reply_text)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorel
