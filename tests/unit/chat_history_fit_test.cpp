// How much of a conversation one request keeps, through the turn's own steps: the page's
// messages prepared (prepare_messages), then sized as a pass sizes them (fit_pass), with a
// counter of one token per word and four per message for the template.
#include <gtest/gtest.h>

#include <format>

#include "chat/context_fit.hpp"
#include "chat/messages.hpp"
#include "chat/turn.hpp"

namespace quorel::chat {

// Failures show a message's role, size and start, not its bytes.
void PrintTo(const ChatMessageInput& m, std::ostream* os) {
  *os << m.role << " (" << m.content.size() << " bytes) \"" << m.content.substr(0, 24) << "\"";
}

namespace {

using Msgs = std::vector<ChatMessageInput>;

constexpr std::uint32_t slot = 8192;
constexpr std::uint32_t reply_cap = 1024;
constexpr std::uint32_t history_limit = 140;  // the largest setting: the fit alone decides

std::uint32_t word_count(std::string_view s) {
  std::uint32_t n = 0;
  bool in_word = false;
  for (char c : s) {
    const bool space = c == ' ' || c == '\n';
    if (!space && !in_word) ++n;
    in_word = !space;
  }
  return n;
}

class WordCounter : public TokenCounter {
 public:
  int calls = 0;  // each one is an exchange with the server
  Result<std::uint32_t> prompt_tokens(const Json& messages, const Json&) override {
    ++calls;
    std::uint32_t n = 0;
    for (const auto& m : messages) n += 4 + word_count(m["content"].get<std::string>());
    return n;
  }
  Result<std::vector<std::int64_t>> tokenize(std::string_view text) override {
    ++calls;
    return std::vector<std::int64_t>(word_count(text), 1);
  }
  Result<std::string> detokenize(const std::vector<std::int64_t>&) override { return std::string(); }
};

std::string words(std::uint32_t n, std::string_view stem) {
  std::string out;
  for (std::uint32_t i = 0; i < n; ++i) out += std::format("{}{}{}", i ? " " : "", stem, i % 97);
  return out;
}

// What the turn makes of the page's messages: its refusal, or the request's messages and the
// reply's room.
struct Outcome {
  std::string refused;
  Msgs sent;
  std::uint32_t max_tokens = 0;
  int counts = 0;
};

Outcome send(const Msgs& page) {
  auto prepared = prepare_messages(page, history_limit, "medium", false);
  if (!prepared) return {prepared.error()};
  WordCounter counter;
  auto sized = fit_pass(*prepared, slot, reply_cap, counter, Json(), [](const Msgs& kept) { return build_api_messages(kept, "", {}); });
  EXPECT_TRUE(sized) << sized.error();
  if (!sized) return {sized.error()};
  if (sized->max_tokens == 0) return {message_over_context_text};
  return {"", sized->messages, sized->max_tokens, counter.calls};
}

// The system message the turn adds, left out of the comparisons.
Msgs after_system(Msgs sent) {
  if (!sent.empty() && sent.front().role == "system") sent.erase(sent.begin());
  return sent;
}

Msgs exchanges(std::uint32_t count, std::uint32_t reply_words) {
  Msgs out;
  for (std::uint32_t i = 0; i < count; ++i) {
    out.push_back({"user", words(12, std::format("q{}_", i))});
    out.push_back({"assistant", words(reply_words, std::format("r{}_", i))});
  }
  return out;
}

// Short questions and long replies, as people have them: the request keeps the most recent
// exchanges that leave the reply its room (the cap or a quarter of the slot, whichever is
// smaller), and not one fewer, in a few counts of the whole request.
TEST(HistoryFit, ALongConversationKeepsTheRecentExchangesThatFit) {
  const struct {
    std::uint32_t exchanges, reply_words, kept;
  } cases[] = {
      {12, 600, 11}, {20, 600, 11}, {40, 600, 11}, {40, 200, 32}, {40, 150, 40},
  };
  const ChatMessageInput question{"user", words(12, "new")};
  for (const auto& c : cases) {
    const std::string name = std::format("{} exchanges of {} words", c.exchanges, c.reply_words);
    Msgs page = exchanges(c.exchanges, c.reply_words);
    page.push_back(question);
    const Outcome out = send(page);
    ASSERT_EQ(out.refused, "") << name;
    Msgs recent(page.end() - 1 - 2 * c.kept, page.end());
    EXPECT_EQ(after_system(out.sent), recent) << name << ": kept " << (after_system(out.sent).size() - 1) / 2;

    // The same request with one exchange more would leave the reply less than its room.
    WordCounter oracle;
    const auto used = [&](const Msgs& m) { return *oracle.prompt_tokens(build_api_messages(m, "", {}), Json()) + context_margin; };
    EXPECT_LE(used(out.sent) + reply_cap, slot) << name;
    EXPECT_EQ(out.max_tokens, reply_cap) << name;
    if (c.kept < c.exchanges) {
      Msgs more = out.sent;
      more.insert(more.begin() + 1, page.end() - 3 - 2 * c.kept, page.end() - 1 - 2 * c.kept);
      EXPECT_GT(used(more) + reply_cap, slot) << name;
    }
    EXPECT_LE(out.counts, 8) << name << ": the whole request is counted a few times, not each message";
  }
}

// A message the page keeps in the thread unanswered (refused as too long, or stopped before
// any reply) is history like any other: it goes whole, oldest first, before the roles are
// merged, and the new message gets its reply. Only the new message is refused for its size.
TEST(HistoryFit, EarlierUnansweredMessagesGoBeforeTheNewOne) {
  const std::string over_context = words(9'000, "long");
  const std::string over_cap(400'001, 'a');
  const ChatMessageInput hello{"user", "Bonjour"}, hi{"assistant", "Bonjour, que puis-je faire ?"};
  const ChatMessageInput next{"user", "Et une question courte ?"};
  const struct {
    const char* name;
    Msgs page;
    std::string refused;
    Msgs sent;  // after the system message
  } cases[] = {
      {"too long for the context, then a short one", {hello, hi, {"user", over_context}, next}, "", {next}},
      {"several too long in a row", {hello, hi, {"user", over_context}, {"user", over_context + " bis"}, next}, "", {next}},
      {"a short unanswered one after the long one stays with the new one",
       {{"user", over_context}, {"user", "Tu es là ?"}, next}, "", {{"user", "Tu es là ?\n\n---\n\n" + next.content}}},
      {"an unanswered one that fits goes with the new one", {hello, hi, {"user", "Tu es là ?"}, next}, "",
       {hello, hi, {"user", "Tu es là ?\n\n---\n\n" + next.content}}},
      {"an earlier one over the character cap is left out", {hello, hi, {"user", over_cap}, next}, "", {hello, hi, next}},
      {"the new one over the character cap", {hello, hi, {"user", over_cap}}, message_too_long_text, {}},
      {"the new one over the context", {hello, hi, {"user", over_context}}, message_over_context_text, {}},
      {"the new one over the context after an unanswered one",
       {{"user", over_context}, {"user", over_context + " bis"}}, message_over_context_text, {}},
  };
  for (const auto& c : cases) {
    const Outcome out = send(c.page);
    EXPECT_EQ(out.refused, c.refused) << c.name;
    if (!c.refused.empty()) continue;
    EXPECT_EQ(after_system(out.sent), c.sent) << c.name;
    EXPECT_EQ(out.max_tokens, reply_cap) << c.name;
  }
}

}  // namespace
}  // namespace quorel::chat
