// The compaction's transcript over a 2,000-message conversation (messages of about 1 KB,
// alternating user and assistant): reading the conversation from the store, then the
// transcript's assembly alone. The transcript stops at 48,000 bytes, so the assembly reads
// only the oldest messages; the read pays for all of them.
#include <benchmark/benchmark.h>

#include "chat/compaction.hpp"
#include "support/db_bench_data.hpp"
#include "support/db_fixture.hpp"

namespace quorel {
namespace {


struct LongConversation : testing::OwnStore {
  std::string conversation_id;
  LongConversation() {
    conversation_id = testing::generate_chats(dir / "quorel.db", key, 1, 2000, 1000).conversation_ids[0];
  }
  static LongConversation& get() {
    static LongConversation c;
    return c;
  }
};

std::vector<const Message*> spoken(const std::vector<Message>& messages) {
  std::vector<const Message*> kept;
  for (const auto& m : messages)
    if (m.role == "user" || m.role == "assistant") kept.push_back(&m);
  return kept;
}

void BM_ReadAndAssemble(benchmark::State& state) {
  auto& c = LongConversation::get();
  for (auto _ : state) {
    auto messages = c.db->list_messages(c.conversation_id);
    if (!messages || messages->size() != 2000) state.SkipWithError("wrong listing");
    auto transcript = chat::build_compaction_transcript(spoken(*messages), false);
    benchmark::DoNotOptimize(transcript);
  }
}
BENCHMARK(BM_ReadAndAssemble)->Unit(benchmark::kMillisecond);

void BM_AssembleOnly(benchmark::State& state) {
  auto& c = LongConversation::get();
  auto messages = *c.db->list_messages(c.conversation_id);
  auto kept = spoken(messages);
  for (auto _ : state) {
    auto transcript = chat::build_compaction_transcript(kept, false);
    if (!transcript.left_out) state.SkipWithError("the transcript should stop at its cap");
    benchmark::DoNotOptimize(transcript);
  }
}
BENCHMARK(BM_AssembleOnly)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorel
