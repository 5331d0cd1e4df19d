// The stream's line rules, the finish reasons, the settings a turn derives and the request
// body of a pass (thinking modes, budget).
#include <gtest/gtest.h>

#include <format>

#include "chat/pass.hpp"
#include "chat/sse.hpp"
#include "chat/stream_request.hpp"
#include "chat/thinking.hpp"
#include "chat/turn_settings.hpp"
#include "settings/settings.hpp"

namespace quorel::chat {
namespace {

using Kind = StreamLine::Kind;

// Blanks around the line are trimmed, and the "data: " prefix may be missing, but when present it
// needs its space: "data:[DONE]" is neither the end marker nor JSON. Lines that start with a colon
// and empty lines are skipped, which is not the same as unreadable. An error member set to null
// does not make the line an error.
TEST(ChatStream, LineRules) {
  const std::string chunk = R"({"choices":[{"delta":{"content":"Bon"},"finish_reason":null}]})";
  const struct {
    std::string line;
    Kind kind;
    std::string delta_or_error;
  } cases[] = {
      {"data: " + chunk, Kind::data, "Bon"},
      {chunk, Kind::data, "Bon"},
      {"  data: " + chunk + " \r", Kind::data, "Bon"},
      {": keep-alive", Kind::skip, ""},
      {"", Kind::skip, ""},
      {"data: [DONE]", Kind::done, ""},
      {"[DONE]", Kind::done, ""},
      {"data:[DONE]", Kind::unreadable, ""},  // not the end marker, and not JSON
      {"data: {broken", Kind::unreadable, ""},
      {"<!DOCTYPE html>", Kind::unreadable, ""},
      {"data: [1, 2]", Kind::unreadable, ""},
      {R"(data: {"choices":[{"delta":{"content":"\ud800"}}]})", Kind::unreadable, ""},  // a lone surrogate
      {std::string("data: {\"choices\":[{\"delta\":{\"content\":\"a") + '\0' + "b\"}}]}", Kind::unreadable, ""},
      {R"(data: {"error":{"message":"out of memory"}})", Kind::error, "out of memory"},
      {R"(data: {"error":"plain"})", Kind::error, "erreur runtime"},
      {R"(data: {"error":null,"choices":[{"delta":{"content":"x"}}]})", Kind::data, "x"},
  };
  for (const auto& c : cases) {
    StreamLine got = read_stream_line(c.line);
    EXPECT_EQ(got.kind, c.kind) << c.line;
    // Each kind fills its own field, so the table's text is compared with the error for error
    // lines and with the delta for the others, where it is empty unless there is text.
    EXPECT_EQ(c.kind == Kind::error ? got.error : got.delta, c.delta_or_error) << c.line;
  }
  // A finish_reason that is not a string gives way to stop_reason. The reason is passed on as the
  // server wrote it, and case is ignored only when finish_finding judges it.
  auto stop = read_stream_line(R"({"choices":[{"delta":{},"finish_reason":7,"stop_reason":"Length"}]})");
  EXPECT_EQ(stop.finish, "Length");
  EXPECT_EQ(finish_finding("Length"), FinishFinding::truncated);
  EXPECT_EQ(finish_finding("END_TURN"), FinishFinding::natural_stop);
  // A reason that means neither a cut nor a normal end gives no finding, and is not taken for a
  // stop.
  EXPECT_EQ(finish_finding("tool_calls"), FinishFinding::none);
}

// The server's count comes in the stream's last chunk, with no choice beside it.
TEST(ChatStream, UsageChunk) {
  // The empty list of choices must not make the chunk unreadable or skipped: it is still data,
  // only without text.
  auto usage = read_stream_line(
      R"(data: {"choices":[],"usage":{"completion_tokens":12,"prompt_tokens":5730,"total_tokens":5742}})");
  EXPECT_EQ(usage.kind, Kind::data);
  ASSERT_TRUE(usage.usage);
  EXPECT_EQ(usage.usage->prompt_tokens, 5730u);
  EXPECT_EQ(usage.usage->completion_tokens, 12u);
  // The word inside a text is not the member, and a null usage or a negative count leaves usage
  // unset, so a caller never reads a half-filled count.
  for (const char* other : {R"({"choices":[{"delta":{"content":"usage"}}]})", R"({"choices":[],"usage":{"prompt_tokens":-1}})",
                            R"({"choices":[],"usage":null})"})
    EXPECT_FALSE(read_stream_line(other).usage) << other;
}

// Only a few members of a chunk count; everything else in it, however nested, is ignored,
// and a member given twice counts by its last value.
TEST(ChatStream, ChunkMembers) {
  // Only the first choice counts, also when choices is an object. Content of the wrong type reads
  // as no text, but the finish reason beside it still holds. The last value replaces the earlier
  // one entirely: a second choices of [{}] wipes the "a", and a final null wipes the finish "x" or
  // an error. Any error other than null is an error, even false or []. A line cut short is
  // unreadable even when it had begun to report an error.
  const struct {
    std::string line;
    Kind kind;
    std::string delta_or_error;
    std::optional<std::string> finish;
  } cases[] = {
      {R"({"id":"x","choices":[{"index":0,"delta":{"role":"assistant","content":"a\"b\u00e9"},"finish_reason":null}],"usage":{"n":[1,2,{"content":"no"}]}})",
       Kind::data, "a\"b\xC3\xA9", std::nullopt},
      {R"({"choices":[{"delta":{"content":"un"}},{"delta":{"content":"deux"}}]})", Kind::data, "un", std::nullopt},
      {R"({"choices":[{"delta":{"content":7},"finish_reason":"stop"}]})", Kind::data, "", "stop"},
      {R"({"choices":[{"delta":["content"],"stop_reason":"length"}]})", Kind::data, "", "length"},
      {R"({"choices":{"0":{"delta":{"content":"clé"}}}})", Kind::data, "clé", std::nullopt},
      {R"({"choices":[[{"delta":{"content":"no"}}]]})", Kind::data, "", std::nullopt},
      {R"({"choices":[{"delta":{"content":"a"}}],"choices":[{}]})", Kind::data, "", std::nullopt},
      {R"({"choices":[{"delta":{"content":"a","content":"b"},"finish_reason":"x","finish_reason":null}]})", Kind::data, "b", std::nullopt},
      {R"({"usage":{"error":"nested"},"choices":[{"delta":{"error":1,"content":"ok"}}]})", Kind::data, "ok", std::nullopt},
      {R"({"error":{"message":"a"},"error":null})", Kind::data, "", std::nullopt},
      {R"({"error":null,"error":{"message":5}})", Kind::error, "erreur runtime", std::nullopt},
      {R"({"error":{"message":"a","message":"b","detail":{"message":"c"}}})", Kind::error, "b", std::nullopt},
      {R"({"error":false})", Kind::error, "erreur runtime", std::nullopt},
      {R"({"error":[]})", Kind::error, "erreur runtime", std::nullopt},
      {R"({"choices":[{"delta":{"content":"a"}}]} x)", Kind::unreadable, "", std::nullopt},
      {R"({"choices":[{"delta":{"content":"a"}}])", Kind::unreadable, "", std::nullopt},
      {R"({"error":{"message":"cut")", Kind::unreadable, "", std::nullopt},
      {R"([{"choices":[]}])", Kind::unreadable, "", std::nullopt},
      {R"("text")", Kind::unreadable, "", std::nullopt},
      {R"(12)", Kind::unreadable, "", std::nullopt},
  };
  for (const auto& c : cases) {
    StreamLine got = read_stream_line(c.line);
    EXPECT_EQ(got.kind, c.kind) << c.line;
    EXPECT_EQ(c.kind == Kind::error ? got.error : got.delta, c.delta_or_error) << c.line;
    // An absent reason must stay nullopt; an empty string would be a reason that the server gave.
    EXPECT_EQ(got.finish, c.finish) << c.line;
  }
}

// The model's thoughts come apart from the text and are never taken for it.
TEST(ChatStream, ThoughtsAreNoText) {
  // Thoughts are read only inside the delta of a choice, so the member at the top level of the
  // chunk is ignored. One chunk may carry both thoughts and text, null means none, and a repeated
  // member counts by its last value.
  const struct {
    std::string line, delta, reasoning;
  } cases[] = {
      {R"({"choices":[{"delta":{"reasoning_content":"Voyons"}}]})", "", "Voyons"},
      {R"({"choices":[{"delta":{"reasoning_content":"Donc","content":"Oui"}}]})", "Oui", "Donc"},
      {R"({"choices":[{"delta":{"reasoning_content":null,"content":"Oui"}}]})", "Oui", ""},
      {R"({"choices":[{"delta":{"reasoning_content":"a","reasoning_content":"b"}}]})", "", "b"},
      {R"({"choices":[{"delta":{"content":"Oui"}}],"reasoning_content":"hors"})", "Oui", ""},
  };
  for (const auto& c : cases) {
    StreamLine got = read_stream_line(c.line);
    EXPECT_EQ(got.kind, Kind::data) << c.line;
    EXPECT_EQ(got.delta, c.delta) << c.line;
    EXPECT_EQ(got.reasoning, c.reasoning) << c.line;
  }
}

// Chunks from the network can end anywhere, even inside a character. The buffer keeps what follows
// the last line end and hands over a line only once it is complete.
TEST(ChatStream, LinesAcrossChunks) {
  LineBuffer buffer;
  std::vector<std::string> lines;
  // Returning true asks the buffer to go on with the next line.
  auto take = [&](const std::string& l) {
    lines.push_back(l);
    return true;
  };
  // Nothing is handed over yet. Repairing bad UTF-8 at this point would ruin the "é", whose second
  // byte comes with the next chunk.
  buffer.feed("data: caf\xC3", take);
  // This ends the first line, gives the empty one after it and leaves "da" waiting for the rest of
  // its prefix.
  buffer.feed("\xA9\n\nda", take);
  // FF never occurs in UTF-8, so it is replaced by U+FFFD, the bytes EF BF BD, and the line is
  // still delivered.
  buffer.feed("ta: \xFF\n", take);
  EXPECT_EQ(lines, (std::vector<std::string>{"data: caf\xC3\xA9", "", "data: \xEF\xBF\xBD"}));
}

// The report the server sends while it reads the prompt carries no text and no finish.
TEST(ChatStream, PromptProgressChunkIsNoText) {
  // Content given as null reads as empty text. The line still counts as data, so it is neither
  // skipped nor taken for a fault.
  StreamLine got = read_stream_line(
      R"(data: {"choices":[{"finish_reason":null,"index":0,"delta":{"role":"assistant","content":null}}],)"
      R"("object":"chat.completion.chunk","prompt_progress":{"total":900,"cache":0,"processed":512,"time_ms":40}})");
  EXPECT_EQ(got.kind, Kind::data);
  EXPECT_EQ(got.delta, "");
  EXPECT_EQ(got.finish, std::nullopt);
}

// A line is at most 4 MiB, whether it ends or the server never ends it.
TEST(ChatStream, LineLengthIsBounded) {
  const std::size_t cap = LineBuffer::max_line_bytes;
  // The comma expression counts the line and then returns true, so a false from feed can only come
  // from the buffer itself.
  auto count = [](std::size_t& n) {
    return [&n](const std::string&) { return ++n, true; };
  };
  // One counter serves all three buffers, and its final value of 1 also proves that neither
  // overlong line was handed over.
  std::size_t lines = 0;
  LineBuffer endless;
  const std::string piece(1 << 20, 'x');
  bool go_on = true;
  int fed = 0;
  while (go_on && fed < 100) go_on = endless.feed(piece, count(lines)), ++fed;
  EXPECT_FALSE(go_on);
  EXPECT_TRUE(endless.overlong());
  // Four pieces of 1 MiB fill the cap exactly and are accepted; the fifth goes over it. The loop's
  // bound of 100 only keeps the test from running on if feed never refuses.
  EXPECT_EQ(fed, 5);

  LineBuffer ended;
  // One byte too many is refused even though the line end arrives in the same chunk.
  EXPECT_FALSE(ended.feed(std::string(cap + 1, 'y') + "\n", count(lines)));
  EXPECT_TRUE(ended.overlong());

  LineBuffer fits;
  // A line of exactly the cap passes. "suite" has no line end, so it stays in the buffer and is
  // not counted.
  EXPECT_TRUE(fits.feed(std::string(cap, 'z') + "\nsuite", count(lines)));
  EXPECT_FALSE(fits.overlong());
  EXPECT_EQ(lines, 1u);
}

TEST(ChatStream, DerivedSettings) {
  AppSettings s;
  s.temperature = "3.5";
  s.top_p = "1.5";
  s.max_tokens = "8192";
  s.history_turns = "50";
  s.context_size = "16384";
  s.thinking_mode = "  ON ";
  s.ui_lang = "EN";
  auto t = derive_turn_settings(s, std::nullopt);
  EXPECT_EQ(t.temperature, 2.0f);
  EXPECT_EQ(t.top_p, 1.0f);
  EXPECT_EQ(t.max_tokens, 8192u);
  // A setting of 50 gives 48, yet 80 further down stays 80, so this is not a plain upper bound.
  EXPECT_EQ(t.history_limit, 48u);
  EXPECT_EQ(t.context_size, 16384u);
  EXPECT_EQ(t.thinking, ThinkingMode::on);
  EXPECT_TRUE(t.english);
  // A temperature passed by the caller replaces the setting and is not clamped.
  EXPECT_EQ(derive_turn_settings(s, 3.5f).temperature, 3.5f);
  s.temperature = "abc";
  s.top_p = "-1";
  s.history_turns = "80";
  EXPECT_EQ(derive_turn_settings(s, std::nullopt).temperature, 0.7f);
  EXPECT_EQ(derive_turn_settings(s, std::nullopt).top_p, 0.0f);
  EXPECT_EQ(derive_turn_settings(s, std::nullopt).history_limit, 80u);
  // The whole text must be one number: blanks, a double sign, hexadecimal and NaN are all refused.
  // A single plus sign and "inf" are accepted, so a successful parse does not promise a finite
  // value.
  for (const char* bad : {"NaN", "nan", "", " 1", "1 ", "+-1", "0x1"}) EXPECT_FALSE(parse_f32(bad)) << bad;
  EXPECT_EQ(parse_f32("+0.5"), 0.5f);
  EXPECT_EQ(parse_f32("inf"), std::numeric_limits<float>::infinity());
  // The language is compared without regard to case but is not trimmed, unlike the thinking mode
  // above, where "  ON " is understood.
  EXPECT_FALSE(is_english("en "));
  EXPECT_TRUE(is_english("eN"));
}

TEST(ChatStream, RequestBody) {
  std::vector<ChatMessageInput> prepared{{"system", "s"}, {"user", "q"}};
  TurnSettings t;
  auto body = pass_request_body(prepared, {}, t, "", Thinking{});
  EXPECT_EQ(body["model"], "local");
  EXPECT_EQ(body["stream"], true);
  // The dumped text is compared because a float widened to double would be written as
  // 0.699999988079071, which is what the server would then receive.
  EXPECT_EQ(dump_compact(body["temperature"]), "0.7");
  EXPECT_EQ(body["return_progress"], true);  // the server's reports while it reads the prompt
  body = pass_request_body(prepared, {}, t, "déjà écrit", Thinking{});
  // The reply so far is the last message, which the server continues itself.
  ASSERT_EQ(body["messages"].size(), 3u);
  EXPECT_EQ(body["messages"].back(), (Json{{"role", "assistant"}, {"content", "déjà écrit"}}));
}

// What each pass tells the template: the setting's form, except that a continuation never
// thinks again, and once thoughts filled a pass every later one asks for the answer alone.
TEST(ChatStream, RequestBodyThinking) {
  // A default Json is null, which stands here for no template arguments at all.
  const Json none;
  const Json on{{"enable_thinking", true}};
  const Json off{{"enable_thinking", false}};
  // The automatic mode sends nothing until thoughts have filled a pass; from then on it asks for
  // no thinking, with a budget of 0. The on mode sends 2,048 only on a first pass. A partial of
  // blanks alone still counts as a first pass, in line with build_api_messages, which adds no
  // message for it.
  const struct {
    ThinkingMode mode;
    std::string partial;
    bool thoughts_filled_a_pass;
    Json kwargs;
    int budget;  // -1: not sent
  } cases[] = {
      {ThinkingMode::automatic, "", false, none, -1},
      {ThinkingMode::automatic, "déjà écrit", false, none, -1},
      {ThinkingMode::automatic, "", true, off, 0},
      {ThinkingMode::off, "", false, off, 0},
      {ThinkingMode::off, "déjà écrit", false, off, 0},
      {ThinkingMode::off, "", true, off, 0},
      {ThinkingMode::on, "", false, on, 2048},
      {ThinkingMode::on, " \n ", false, on, 2048},
      {ThinkingMode::on, "déjà écrit", false, off, 0},
      {ThinkingMode::on, "", true, off, 0},
  };
  std::vector<ChatMessageInput> prepared{{"system", "s"}, {"user", "q"}};
  for (const auto& c : cases) {
    TurnSettings t;
    t.thinking = c.mode;
    // The decision is made once and given to the body, so the arguments and the budget in a
    // request come from the same Thinking and cannot disagree.
    const Thinking thinking = pass_thinking(c.mode, c.partial, c.thoughts_filled_a_pass);
    const Json body = pass_request_body(prepared, {}, t, c.partial, thinking);
    const std::string what = std::format("mode {} partial '{}' filled {}", static_cast<int>(c.mode), c.partial,
                                         c.thoughts_filled_a_pass);
    EXPECT_EQ(template_kwargs(thinking), c.kwargs) << what;
    // The body is const and may only be indexed by a member it has, hence the test with contains;
    // a missing member is read as null, which equals none.
    EXPECT_EQ(body.contains("chat_template_kwargs") ? body["chat_template_kwargs"] : Json(), c.kwargs) << what;
    // A missing budget must be told apart from 0, since 0 is a value that is really sent.
    EXPECT_EQ(body.contains("thinking_budget_tokens") ? body["thinking_budget_tokens"].get<int>() : -1, c.budget) << what;
  }
}

// The client's failures on the app's own server, as the user reads them.
TEST(ChatStream, LocalServerFailures) {
  // Only the client's text is there to tell the failures apart, so a change in its wording changes
  // what the user reads. Four ways of losing the connection share one message, a reply that makes
  // no sense as HTTP has its own, and the timeout is recognised although its text carries a number
  // of milliseconds.
  const struct {
    const char* client;
    const char* told;
  } cases[] = {
      {"Couldn't connect to server", engine_stopped_text},
      {"Transferred a partial file", engine_stopped_text},
      {"Failure when receiving data from the peer", engine_stopped_text},
      {"Server returned nothing (no headers, no data)", engine_stopped_text},
      {"Weird server reply", unreadable_reply_text},
      {"Unsupported protocol", unreadable_reply_text},
      {"délai dépassé en attente de la réponse (600000 ms)", stream_timeout_text},
  };
  for (const auto& c : cases) EXPECT_EQ(local_server_failure(c.client), c.told) << c.client;
}

}  // namespace
}  // namespace quorel::chat
