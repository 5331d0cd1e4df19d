// The stream's line rules, the finish reasons, the settings a turn derives and the request
// body of a pass (thinking modes, budget).
#include <gtest/gtest.h>

#include "chat/pass.hpp"
#include "chat/sse.hpp"
#include "chat/turn_settings.hpp"
#include "settings/settings.hpp"

namespace quorel::chat {
namespace {

using Kind = StreamLine::Kind;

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
      {"data:[DONE]", Kind::skip, ""},  // not the end marker, and not JSON
      {"data: {broken", Kind::skip, ""},
      {R"(data: {"error":{"message":"out of memory"}})", Kind::error, "out of memory"},
      {R"(data: {"error":"plain"})", Kind::error, "erreur runtime"},
      {R"(data: {"error":null,"choices":[{"delta":{"content":"x"}}]})", Kind::data, "x"},
  };
  for (const auto& c : cases) {
    StreamLine got = read_stream_line(c.line);
    EXPECT_EQ(got.kind, c.kind) << c.line;
    EXPECT_EQ(c.kind == Kind::error ? got.error : got.delta, c.delta_or_error) << c.line;
  }
  auto stop = read_stream_line(R"({"choices":[{"delta":{},"finish_reason":7,"stop_reason":"Length"}]})");
  EXPECT_EQ(stop.finish, "Length");
  EXPECT_EQ(finish_finding("Length"), FinishFinding::truncated);
  EXPECT_EQ(finish_finding("END_TURN"), FinishFinding::natural_stop);
  EXPECT_EQ(finish_finding("tool_calls"), FinishFinding::none);
}

// Only a few members of a chunk count; everything else in it, however nested, is ignored,
// and a member given twice counts by its last value.
TEST(ChatStream, ChunkMembers) {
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
      {R"({"choices":[{"delta":{"content":"a"}}]} x)", Kind::skip, "", std::nullopt},
      {R"({"choices":[{"delta":{"content":"a"}}])", Kind::skip, "", std::nullopt},
      {R"({"error":{"message":"cut")", Kind::skip, "", std::nullopt},
      {R"([{"choices":[]}])", Kind::skip, "", std::nullopt},
      {R"("text")", Kind::skip, "", std::nullopt},
      {R"(12)", Kind::skip, "", std::nullopt},
  };
  for (const auto& c : cases) {
    StreamLine got = read_stream_line(c.line);
    EXPECT_EQ(got.kind, c.kind) << c.line;
    EXPECT_EQ(c.kind == Kind::error ? got.error : got.delta, c.delta_or_error) << c.line;
    EXPECT_EQ(got.finish, c.finish) << c.line;
  }
}

TEST(ChatStream, LinesAcrossChunks) {
  LineBuffer buffer;
  std::vector<std::string> lines;
  auto take = [&](const std::string& l) {
    lines.push_back(l);
    return true;
  };
  buffer.feed("data: caf\xC3", take);
  buffer.feed("\xA9\n\nda", take);
  buffer.feed("ta: \xFF\n", take);
  EXPECT_EQ(lines, (std::vector<std::string>{"data: caf\xC3\xA9", "", "data: \xEF\xBF\xBD"}));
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
  EXPECT_EQ(t.history_limit, 48u);
  EXPECT_EQ(t.context_size, 16384u);
  EXPECT_EQ(t.thinking, ThinkingMode::on);
  EXPECT_TRUE(t.english);
  EXPECT_EQ(derive_turn_settings(s, 3.5f).temperature, 3.5f);
  s.temperature = "abc";
  s.top_p = "-1";
  s.history_turns = "80";
  EXPECT_EQ(derive_turn_settings(s, std::nullopt).temperature, 0.7f);
  EXPECT_EQ(derive_turn_settings(s, std::nullopt).top_p, 0.0f);
  EXPECT_EQ(derive_turn_settings(s, std::nullopt).history_limit, 80u);
  for (const char* bad : {"NaN", "nan", "", " 1", "1 ", "+-1", "0x1"}) EXPECT_FALSE(parse_f32(bad)) << bad;
  EXPECT_EQ(parse_f32("+0.5"), 0.5f);
  EXPECT_EQ(parse_f32("inf"), std::numeric_limits<float>::infinity());
  EXPECT_FALSE(is_english("en "));
  EXPECT_TRUE(is_english("eN"));
}

TEST(ChatStream, RequestBodyThinking) {
  std::vector<ChatMessageInput> prepared{{"system", "s"}, {"user", "q"}};
  TurnSettings t;
  auto body = pass_request_body(prepared, {}, t, "");
  EXPECT_FALSE(body.contains("chat_template_kwargs"));
  EXPECT_FALSE(body.contains("thinking_budget_tokens"));
  EXPECT_EQ(body["model"], "local");
  EXPECT_EQ(body["stream"], true);
  EXPECT_EQ(dump_compact(body["temperature"]), "0.7");
  t.thinking = ThinkingMode::off;
  body = pass_request_body(prepared, {}, t, "");
  EXPECT_EQ(body["chat_template_kwargs"], (Json{{"enable_thinking", false}}));
  EXPECT_EQ(body["thinking_budget_tokens"], 0);
  t.thinking = ThinkingMode::on;
  body = pass_request_body(prepared, {}, t, "");
  EXPECT_EQ(body["chat_template_kwargs"]["enable_thinking"], true);
  EXPECT_EQ(body["thinking_budget_tokens"], 2048);
  body = pass_request_body(prepared, {}, t, "déjà écrit");
  EXPECT_EQ(body["chat_template_kwargs"]["enable_thinking"], false);
  EXPECT_EQ(body["thinking_budget_tokens"], 0);
  EXPECT_EQ(body["messages"].size(), 4u);
}

}  // namespace
}  // namespace quorel::chat
