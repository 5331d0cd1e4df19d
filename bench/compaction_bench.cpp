// The compaction's transcript over a 2,000-message conversation (messages of about 1 KB,
// alternating user and assistant): reading the conversation from the store, then the
// transcript's assembly alone, sized to an 8k slot by a counter of four bytes a token (the
// server's counts are a request each, left out here). The transcript stops at the slot, so the
// assembly reads only the oldest messages; the read pays for all of them.
#include <benchmark/benchmark.h>

#include "chat/compaction.hpp"
#include "chat/server_counts.hpp"
#include "support/db_bench_data.hpp"
#include "support/db_fixture.hpp"

namespace quorel {
namespace {

constexpr std::uint32_t slot_context = 8192;

class FourBytesAToken : public chat::TokenCounter {
 public:
  Result<std::uint32_t> prompt_tokens(const Json& messages, const Json&) override {
    std::uint32_t n = 0;
    for (const auto& m : messages) n += 4 + static_cast<std::uint32_t>(m["content"].get<std::string>().size() / 4);
    return n;
  }
  Result<std::vector<std::int64_t>> tokenize(std::string_view text) override {
    std::vector<std::int64_t> tokens;
    for (std::size_t i = 0; i < text.size(); i += 4) tokens.push_back(static_cast<std::int64_t>(i));
    return tokens;
  }
  Result<std::string> detokenize(const std::vector<std::int64_t>& tokens) override {
    return std::string(tokens.size() * 4, 'a');
  }
};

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
    FourBytesAToken counter;
    auto transcript = chat::build_compaction_transcript(spoken(*messages), false, counter, slot_context);
    benchmark::DoNotOptimize(transcript);
  }
}
BENCHMARK(BM_ReadAndAssemble)->Unit(benchmark::kMillisecond);

void BM_AssembleOnly(benchmark::State& state) {
  auto& c = LongConversation::get();
  auto messages = *c.db->list_messages(c.conversation_id);
  auto kept = spoken(messages);
  FourBytesAToken counter;
  for (auto _ : state) {
    auto transcript = chat::build_compaction_transcript(kept, false, counter, slot_context);
    if (!transcript || !transcript->left_out) state.SkipWithError("the transcript should stop at the slot");
    benchmark::DoNotOptimize(transcript);
  }
}
BENCHMARK(BM_AssembleOnly)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorel
