// The page's messages and the shell services' arguments, read with type checks and a depth limit.
#include <gtest/gtest.h>

#include <chrono>
#include <format>

#include "app/bridge_message.hpp"

namespace quorel {
namespace {

// Builds arrays nested `depth` levels deep: nested(3) gives "[[[]]]". With 0 the result is empty,
// which is not a JSON value, so the callers pass at least 1.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Covers each layer the reader checks: the text as JSON, an object at the top, a known kind, a
// string name, an args object, the depth, then the call value.
TEST(BridgeMessage, MalformedMessagesAreRefusedWithOneText) {
  // Null is refused for cmd, although the later tests accept it for args and call. Of the two
  // 70,000-level inputs, the first is balanced and the second leaves its braces unclosed, so depth
  // is tried on both complete and broken text. The last row has a call of 65 characters, one past
  // the longest length accepted below.
  const std::string cases[] = {
      "",
      "not json",
      "[]",
      "5",
      R"({})",
      R"({"kind":5})",
      R"({"kind":"other","cmd":"x"})",
      R"({"kind":"invoke"})",
      R"({"kind":"invoke","cmd":5})",
      R"({"kind":"invoke","cmd":null})",
      R"({"kind":"service","name":[1]})",
      R"({"kind":"service","name":"app.getVersion","args":5})",
      R"({"kind":"invoke","cmd":"x","args":[]})",
      R"({"kind":"invoke","cmd":"x","args":"text"})",
      R"({"kind":"invoke","cmd":"x","args":{"a":)" + nested(70000) + "}}",
      R"({"kind":"invoke","cmd":"x","args":{"a":)" + std::string(70000, '{') + "}}",
      R"({"kind":"invoke","cmd":"x","call":5})",
      R"({"kind":"invoke","cmd":"x","call":["a"]})",
      R"({"kind":"invoke","cmd":"x","call":""})",
      R"({"kind":"invoke","cmd":"x","call":")" + std::string(65, 'a') + R"("})",
  };
  for (const auto& text : cases) {
    auto message = read_bridge_message(text);
    // ASSERT rather than EXPECT, because the next line reads error(), which only a refused message
    // has. The cut at 80 bytes keeps the huge inputs out of the failure output.
    ASSERT_FALSE(message) << text.substr(0, 80);
    EXPECT_EQ(message.error(), "message invalide") << text.substr(0, 80);
  }
}

TEST(BridgeMessage, WellFormedMessagesKeepTheirParts) {
  // The string "][" inside args holds a closing bracket before an opening one. A reader that
  // counted brackets without tracking strings would lose its level here.
  auto invoke = read_bridge_message(R"({"kind":"invoke","cmd":"get_boot","args":{"a":[1,{"b":"]["}]}})");
  ASSERT_TRUE(invoke) << invoke.error();
  EXPECT_EQ(invoke->kind, BridgeMessage::Kind::invoke);
  EXPECT_EQ(invoke->name, "get_boot");
  EXPECT_EQ(invoke->args, Json::parse(R"({"a":[1,{"b":"]["}]})"));

  // Absent args and null args both come out as an empty object, so code that receives the message
  // can look up keys without first testing for null. The name of a service comes from "name",
  // whereas an invoke takes it from "cmd".
  for (const char* text : {R"({"kind":"service","name":"window.close"})", R"({"kind":"service","name":"window.close","args":null})"}) {
    auto service = read_bridge_message(text);
    ASSERT_TRUE(service) << text;
    EXPECT_EQ(service->kind, BridgeMessage::Kind::service);
    EXPECT_EQ(service->args, Json::object());
    EXPECT_EQ(service->call, std::nullopt);
  }
}

TEST(BridgeMessage, ACallNumberIsKeptAsTheBridgeWroteIt) {
  // The call value is an opaque string that is returned unchanged. Its accepted lengths run from 1
  // to 64 characters: the empty string and 65 characters are refused in the malformed table. Null
  // and a missing key both mean no call value, which is different from an empty one.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {R"({"kind":"invoke","cmd":"x","call":"9f3a0c1d2e4b5a67-1"})", "9f3a0c1d2e4b5a67-1"},
      {R"({"kind":"service","name":"dialog.open","call":"a"})", "a"},
      {R"({"kind":"invoke","cmd":"x","call":")" + std::string(64, 'z') + R"("})", std::string(64, 'z')},
      {R"({"kind":"invoke","cmd":"x","call":null})", std::nullopt},
      {R"({"kind":"invoke","cmd":"x"})", std::nullopt},
  };
  for (const auto& [text, call] : cases) {
    auto message = read_bridge_message(text);
    ASSERT_TRUE(message) << text;
    EXPECT_EQ(message->call, call) << text;
  }
}

TEST(BridgeMessage, NestingUpToTheLimitIsAccepted) {
  // The args object is one level, the message another.
  const std::size_t inner = bridge_max_depth - 2;
  // With the two outer objects, nested(inner) lands exactly on bridge_max_depth, and nested(inner
  // + 1) is one level past it. Computing from the constant keeps both sides of the boundary tested
  // if the limit changes.
  auto at_limit = read_bridge_message(R"({"kind":"invoke","cmd":"x","args":{"a":)" + nested(inner) + "}}");
  EXPECT_TRUE(at_limit);
  auto past = read_bridge_message(R"({"kind":"invoke","cmd":"x","args":{"a":)" + nested(inner + 1) + "}}");
  EXPECT_FALSE(past);
  // Brackets inside strings, escaped quotes included, are text.
  auto quoted = read_bridge_message(R"({"kind":"invoke","cmd":"x","args":{"a":"\")" + std::string(5000, '[') + "\"}}");
  // The value of "a" starts with an escaped quote. A scanner that took it for the end of the
  // string would count the 5,000 brackets after it as levels.
  EXPECT_TRUE(quoted);
}

// One message with a huge object reads in time linear in its size, so no page message can
// hold the window (100,000 keys in 1.5 MB took about 19 s).
TEST(BridgeMessage, AnObjectWithManyKeysReadsQuickly) {
  // Opens three objects (message, args, o), which the "}}}" after the loop closes. The keys are
  // the distinct numbers 0 to 149999, with a comma before each one except the first.
  std::string text = R"({"kind":"invoke","cmd":"x","args":{"o":{)";
  for (int i = 0; i < 150'000; ++i) text += std::format("{}\"{}\":0", i ? "," : "", i);
  text += "}}}";
  // The clock starts after the text is built, so only the read is timed. steady_clock is used
  // because it cannot jump when the system time is adjusted.
  auto start = std::chrono::steady_clock::now();
  auto m = read_bridge_message(text);
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(m) << m.error();
  // Checks that no key was dropped or merged, so that speed is not gained by losing data.
  EXPECT_EQ(m->args["o"].size(), 150'000u);
  // The bound is loose, to allow for slow machines, yet it still separates the two growth rates.
  // If the 19 s for 100,000 keys grew with the square of the count, 150,000 keys would take 2.25
  // times as long, about 43 s.
  EXPECT_LT(took, std::chrono::seconds(10));
}

// Null counts as absent for title and directory, and a filter may lack both name and extensions.
// One bad entry refuses the whole filters list, and the error names the list, not the entry.
TEST(BridgeMessage, DialogOptionsAreTypeChecked) {
  struct Case {
    const char* args;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {R"({})", nullptr},
      {R"({"title":"Choisir","directory":true,"multiple":false,"filters":[{"name":"Docs","extensions":["pdf","md"]}]})", nullptr},
      {R"({"title":null,"directory":null,"filters":[{}]})", nullptr},
      {R"({"directory":1})", "invalid args `directory` for service `dialog.open`: expected a boolean"},
      {R"({"multiple":"yes"})", "invalid args `multiple` for service `dialog.open`: expected a boolean"},
      {R"({"title":7})", "invalid args `title` for service `dialog.open`: expected a string"},
      {R"({"filters":{}})", "invalid args `filters` for service `dialog.open`: expected a sequence of {name: string, extensions: [string]}"},
      {R"({"filters":[5]})", "invalid args `filters` for service `dialog.open`: expected a sequence of {name: string, extensions: [string]}"},
      {R"({"filters":[{"name":5}]})", "invalid args `filters` for service `dialog.open`: expected a sequence of {name: string, extensions: [string]}"},
      {R"({"filters":[{"name":"x","extensions":"pdf"}]})", "invalid args `filters` for service `dialog.open`: expected a sequence of {name: string, extensions: [string]}"},
      {R"({"filters":[{"name":"x","extensions":[1]}]})", "invalid args `filters` for service `dialog.open`: expected a sequence of {name: string, extensions: [string]}"},
  };
  // The error text is read only after the matching assertion has settled which side the result
  // holds. In the accepted branch, the streamed options.error() is evaluated only when EXPECT_TRUE
  // fails.
  for (const auto& c : cases) {
    auto options = read_dialog_options(Json::parse(c.args));
    if (!c.error) {
      EXPECT_TRUE(options) << c.args << ": " << options.error();
    } else {
      ASSERT_FALSE(options) << c.args;
      EXPECT_EQ(options.error(), c.error);
    }
  }
  // Reuses the second row by its index, so moving rows in the table means changing this index too.
  auto full = read_dialog_options(Json::parse(cases[1].args));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->title, "Choisir");
  EXPECT_TRUE(full->directory);
  // Stops the test if the list is empty, since the next line indexes its first entry.
  ASSERT_EQ(full->filters.size(), 1u);
  EXPECT_EQ(full->filters[0].extensions, (std::vector<std::string>{"pdf", "md"}));
}

TEST(BridgeMessage, ClipboardAndEmitArguments) {
  EXPECT_EQ(read_clipboard_text(Json::parse(R"({"text":"é"})")).value(), "é");
  // Null is refused here, unlike the dialog's title: a clipboard write needs a text, and a missing
  // one gives the same error as a wrong type.
  for (const char* bad : {R"({"text":5})", R"({})", R"({"text":null})"})
    EXPECT_EQ(read_clipboard_text(Json::parse(bad)).error(),
              "invalid args `text` for service `clipboard.writeText`: expected a string")
        << bad;
  // Event must be a string, while payload is handed on as the JSON it was.
  auto emit = read_emit_request(Json::parse(R"({"event":"e","payload":{"n":1}})"));
  ASSERT_TRUE(emit);
  EXPECT_EQ(emit->event, "e");
  EXPECT_EQ(emit->payload, Json::parse(R"({"n":1})"));
  EXPECT_FALSE(read_emit_request(Json::parse(R"({"event":1})")));
}

// The reply is written without an envelope object; its text is the envelope's, byte for byte.
TEST(BridgeMessage, ReplyTextIsTheEnvelopesText) {
  // Covers both sides of a result. The bytes \xff and \x80 are not valid UTF-8 on their own, so
  // the direct writer has to treat bad bytes exactly as dump_compact does, in values and in
  // errors. The null result must still give an "ok" key.
  const std::vector<Result<Json>> results = {
      Json(nullptr),
      Json("texte \"cité\" \xff invalide"),
      Json::parse(R"([{"id":"a","content":"é\nb","n":1.5},{"id":"b","local_sources":null}])"),
      Json::object(),
      fail("discussion introuvable"),
      fail(std::string("erreur \x80 brute")),
  };
  for (const auto& r : results) {
    // Builds the envelope the slow way, as the reference: one key, "ok" with the value or "error"
    // with the text.
    Json envelope = r ? Json{{"ok", *r}} : Json{{"error", r.error()}};
    EXPECT_EQ(reply_text(r), dump_compact(envelope));
  }
}

}  // namespace
}  // namespace quorel
