// The dispatcher's argument rules and its answer-exactly-once guarantee.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "app/dispatch.hpp"
#include "app/services.hpp"

namespace quorel {
namespace {

// Swallows whatever the dispatcher emits, so these tests judge a command by its answer callback
// alone.
struct NullEmitter : Emitter {
  void emit(std::string_view, const Json&) override {}
};

// Counts how often the callback ran and keeps its last result. The starting value is a failure, so
// a command that is handled but stays silent shows up as "no answer" instead of passing for a
// success.
struct Answer {
  int calls = 0;
  Result<Json> result = fail("no answer");
};

// Registers one small command per rule under test. `table`, `state` and `emitter` are declared
// before `dispatcher` because its initialiser uses them and members are built in declaration
// order.
class DispatchTest : public ::testing::Test {
 protected:
  DispatchTest() {
    table.main("echo_text", [this](Call& c) -> Result<Json> {
      auto a = c.read(Req<std::string>{"text"}, Opt<bool>{"flag"});
      if (!a) return fail(a.error());
      // Set only once the arguments were accepted, which is how ArgumentRules proves that a
      // refused call did no work.
      ran = true;
      auto& [text, flag] = *a;
      return Json{{"text", text}, {"flag", flag ? Json(*flag) : Json(nullptr)}};
    });
    table.main("numbers", [](Call& c) -> Result<Json> {
      auto a = c.read(Opt<std::uint32_t>{"limit"}, Opt<float>{"temperature"}, Opt<std::vector<std::string>>{"names"});
      if (!a) return fail(a.error());
      auto& [limit, temperature, names] = *a;
      // The float goes through f32_json because a plain widening to double would print 0.7 as
      // 0.699999988079071; NumberAndListTypes expects 0.7 and, for the integer 1, 1.0.
      return Json{{"limit", limit ? Json(*limit) : Json(nullptr)},
                  {"temperature", temperature ? f32_json(*temperature) : Json(nullptr)},
                  {"names", names ? Json(*names) : Json(nullptr)}};
    });
    // Nothing in this fixture puts a Db into `state`, so the call is refused before this body
    // runs.
    table.main("needs_db", uses<Db>([](Call&, Db&) -> Result<Json> { return Json(nullptr); }));
    table.main("throws", [](Call&) -> Result<Json> { throw std::runtime_error("boom"); });
    table.main("fails", [](Call&) -> Result<Json> { return fail("message invalide"); });
    table.task("task_thread", [](Call&) -> Result<Json> {
      return Json(std::hash<std::thread::id>{}(std::this_thread::get_id()));
    });
  }

  // Suits only commands that answer before dispatch returns: the callback writes into a local
  // variable by reference. A command registered with `task` may answer after that variable is
  // gone, so TasksRunOffTheCallersThread uses a promise instead.
  Answer call(const std::string& name, Json args) {
    Answer answer;
    bool handled = dispatcher.dispatch(name, std::move(args), [&](Result<Json> r) {
      ++answer.calls;
      answer.result = std::move(r);
    });
    if (!handled) answer.result = fail("not handled");
    return answer;
  }

  CommandTable table;
  AppState state;
  NullEmitter emitter;
  Dispatcher dispatcher{table, state, emitter};
  bool ran = false;
};

TEST_F(DispatchTest, NamesMatchExactly) {
  // Differs from the registered name by case, by a space at either end, or by a hyphen; the last
  // entry is empty. None may be trimmed or folded into a match.
  for (const char* name : {"Echo_text", "echo_text ", " echo_text", "echo-text", ""}) {
    Answer a = call(name, Json{{"text", "x"}});
    // An unknown name is reported by dispatch's return value, and the callback is not called at
    // all.
    EXPECT_EQ(a.calls, 0) << name;
    EXPECT_EQ(a.result.error(), "not handled") << name;
  }
  EXPECT_EQ(unknown_command_text("Echo_text"), "Command Echo_text not found");
}

TEST_F(DispatchTest, ArgumentRules) {
  struct Case {
    const char* what;
    Json args;
    std::string expected;  // JSON answer, or "error:" and its text
  };
  const Case cases[] = {
      {"required and optional", Json{{"text", "é"}, {"flag", true}}, R"({"text":"é","flag":true})"},
      {"optional missing", Json{{"text", "a"}}, R"({"text":"a","flag":null})"},
      {"optional null", Json{{"text", "a"}, {"flag", nullptr}}, R"({"text":"a","flag":null})"},
      {"extra keys ignored", Json{{"text", "a"}, {"other", 1}}, R"({"text":"a","flag":null})"},
      {"required missing", Json::object(), "error:command echo_text missing required key text"},
      {"required null", Json{{"text", nullptr}}, "error:command echo_text missing required key text"},
      {"required mistyped", Json{{"text", 3}}, "error:invalid args `text` for command `echo_text`: expected a string"},
      {"snake_case key is not the camelCase one", Json{{"Text", "a"}}, "error:command echo_text missing required key text"},
      {"optional mistyped", Json{{"text", "a"}, {"flag", "yes"}},
       "error:invalid args `flag` for command `echo_text`: expected a boolean"},
      {"first bad argument decides", Json{{"flag", 1}}, "error:command echo_text missing required key text"},
      {"arguments not an object", Json::array(), "error:command echo_text missing required key text"},
  };
  for (const auto& c : cases) {
    // The fixture is shared by all rows, so an earlier success would otherwise leave the flag set
    // for a later refusal.
    ran = false;
    Answer a = call("echo_text", c.args);
    EXPECT_EQ(a.calls, 1) << c.what;
    // The prefix marks an expected failure; substr(6) drops its six characters and leaves the
    // exact error text.
    if (c.expected.starts_with("error:")) {
      ASSERT_FALSE(a.result) << c.what;
      EXPECT_EQ(a.result.error(), c.expected.substr(6)) << c.what;
      EXPECT_FALSE(ran) << c.what << ": the work must not run";
    } else {
      ASSERT_TRUE(a.result) << c.what << ": " << a.result.error();
      EXPECT_EQ(dump_compact(*a.result), c.expected) << c.what;
    }
  }
}

// The limit must be a whole JSON number in u32 range: 4294967295 is accepted, and one more is
// refused rather than wrapped to 0. The temperature also takes an integer, and one wrong element
// refuses a whole list.
TEST_F(DispatchTest, NumberAndListTypes) {
  struct Case {
    Json args;
    std::string expected;
  };
  const Case cases[] = {
      {Json{{"limit", 0}}, R"({"limit":0,"temperature":null,"names":null})"},
      {Json{{"limit", 4294967295ull}}, R"({"limit":4294967295,"temperature":null,"names":null})"},
      {Json{{"limit", 4294967296ull}}, "error:invalid args `limit` for command `numbers`: expected u32"},
      {Json{{"limit", -1}}, "error:invalid args `limit` for command `numbers`: expected u32"},
      {Json{{"limit", 1.5}}, "error:invalid args `limit` for command `numbers`: expected u32"},
      {Json{{"limit", "3"}}, "error:invalid args `limit` for command `numbers`: expected u32"},
      {Json{{"temperature", 0.7}}, R"({"limit":null,"temperature":0.7,"names":null})"},
      {Json{{"temperature", 1}}, R"({"limit":null,"temperature":1.0,"names":null})"},
      {Json{{"temperature", "hot"}}, "error:invalid args `temperature` for command `numbers`: expected f32"},
      {Json{{"names", {"a", "b"}}}, R"({"limit":null,"temperature":null,"names":["a","b"]})"},
      {Json{{"names", Json::array()}}, R"({"limit":null,"temperature":null,"names":[]})"},
      {Json{{"names", {"a", 2}}}, "error:invalid args `names` for command `numbers`: expected a sequence of strings"},
  };
  for (const auto& c : cases) {
    Answer a = call("numbers", c.args);
    if (c.expected.starts_with("error:")) {
      ASSERT_FALSE(a.result) << dump_compact(c.args);
      EXPECT_EQ(a.result.error(), c.expected.substr(6));
    } else {
      ASSERT_TRUE(a.result) << dump_compact(c.args) << ": " << a.result.error();
      EXPECT_EQ(dump_compact(*a.result), c.expected);
    }
  }
}

// The page never shows an internal text: the object's name stays out of the answer.
TEST_F(DispatchTest, UnregisteredStateIsRefusedWithAPlainText) {
  Answer a = call("needs_db", Json::object());
  ASSERT_FALSE(a.result);
  EXPECT_EQ(a.result.error(), "Quorel n'est pas prêt : le démarrage a échoué.");
}

// A returned failure and a thrown exception reach the caller the same way, as one error answer;
// for the exception the text is its what().
TEST_F(DispatchTest, ErrorsAndThrowsAreAnsweredOnce) {
  Answer failed = call("fails", Json::object());
  EXPECT_EQ(failed.calls, 1);
  EXPECT_EQ(failed.result.error(), "message invalide");
  Answer thrown = call("throws", Json::object());
  EXPECT_EQ(thrown.calls, 1);
  EXPECT_EQ(thrown.result.error(), "boom");
}

TEST_F(DispatchTest, TasksRunOffTheCallersThread) {
  // The answer comes from another thread, so the promise both carries it and makes the test wait
  // for it. A second answer would make set_value throw.
  std::promise<Result<Json>> answered;
  bool handled = dispatcher.dispatch("task_thread", Json::object(), [&](Result<Json> r) { answered.set_value(r); });
  // Must stop the test here when the command is unknown: with no callback to come, the get() below
  // would block forever.
  ASSERT_TRUE(handled);
  auto r = answered.get_future().get();
  ASSERT_TRUE(r);
  EXPECT_NE(r->get<std::size_t>(), std::hash<std::thread::id>{}(std::this_thread::get_id()));
}

}  // namespace
}  // namespace quorel
