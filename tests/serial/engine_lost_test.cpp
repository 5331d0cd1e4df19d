// A chat server that died is started again by the very next send, made as the page makes it:
// "runtime_status", "runtime_start" unless the server says it is ready with the model, then
// "chat_stream", all through the app's dispatcher against the llama-server double.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "chat/stream_request.hpp"
#include "runtime/runtime_state.hpp"
#include "support/core_store.hpp"
#include "support/runtime_fixture.hpp"

namespace quorel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Whether our child has ended for good, as waiting for it would tell (a dying process with
// threads shows as a zombie before that), without reaping it.
bool child_ended(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

class EngineLostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(db().set_setting("gpu_mode", "cpu"));
    auto conversation = db().create_conversation("t", std::nullopt, std::nullopt, false);
    ASSERT_TRUE(conversation) << conversation.error();
    conversation_id = conversation->id;
    fs::create_directories(model.parent_path());
    rttest::write_file(model, "GGUF model");
    fake.set("LLAMA_FAKE_SCRIPT", script.string());
  }
  void TearDown() override { app.state().runtime->stop(); }

  Db& db() { return app.store().db(); }
  // The double's turns from now on (a restarted double reads the file again).
  void answer_with(const Json& turns) { rttest::write_file(script, dump_compact(turns)); }
  // One send as the page makes it.
  Result<Json> send(const std::string& text) {
    auto status = app.call("runtime_status");
    if (!status) return status;
    if (!((*status)["ready"] == true && (*status)["model_path"] == model.string())) {
      auto started = app.call("runtime_start", Json{{"modelPath", model.string()}});
      if (!started) return started;
    }
    return app.call("chat_stream", Json{{"conversationId", conversation_id},
                                        {"messages", Json::array({Json{{"role", "user"}, {"content", text}}})}});
  }
  std::vector<pid_t> server_pids() {
    std::vector<pid_t> out;
    for (const auto& s : fake.records("start")) out.push_back(s["pid"].get<pid_t>());
    return out;
  }
  std::string stored(const Json& id) {
    auto m = db().get_message(id.get<std::string>());
    return m && *m ? (*m)->content : "<gone>";
  }

  coretest::CoreApp app;
  testing::TempDir scratch;
  rttest::DoubleOnPath fake{scratch.path()};
  fs::path script = scratch.path() / "script.json";
  fs::path model = app.store().data_dir() / "models" / "model.gguf";
  std::string conversation_id;
};

TEST_F(EngineLostTest, AServerThatDiesMidReplyIsStartedAgainByTheNextSend) {
  answer_with(Json::array({Json{{"chunks", {"Voici le début"}}, {"exit_after_chunks", true}}}));
  auto lost = send("Bonjour ?");
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error(), chat::engine_stopped_text);
  // Right away, before the process has even been looked at again, the page reads no model.
  auto status = app.call("runtime_status");
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["ready"], false);

  answer_with(Json::array({Json{{"chunks", {"Tout va bien."}}}}));
  auto retried = send("Bonjour ?");
  ASSERT_TRUE(retried) << retried.error();
  EXPECT_EQ(stored(*retried), "Tout va bien.");
  EXPECT_EQ(server_pids().size(), 2u);
}

TEST_F(EngineLostTest, AServerKilledBetweenTurnsIsStartedAgainByTheNextSend) {
  answer_with(Json::array({Json{{"chunks", {"Premier."}}}}));
  auto first = send("Bonjour ?");
  ASSERT_TRUE(first) << first.error();
  const pid_t pid = server_pids().at(0);
  ::kill(pid, SIGKILL);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!child_ended(pid) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(child_ended(pid));

  answer_with(Json::array({Json{{"chunks", {"Second."}}}}));
  auto second = send("Encore ?");
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(stored(*second), "Second.");
  EXPECT_EQ(server_pids().size(), 2u);
}

// The page may send before it could learn of the death: as soon as the kill is sent, or while
// the killed process is still exiting. The health check then starts the model again.
TEST_F(EngineLostTest, ASendMadeMillisecondsAfterTheServersDeathStartsItAgain) {
  answer_with(Json::array({Json{{"chunks", {"Bien."}}}}));
  ASSERT_TRUE(send("Bonjour ?"));
  const struct {
    std::chrono::milliseconds after;
    bool asks_status;  // the page's usual send, or a send on the status it read before the kill
  } cases[] = {{0ms, false}, {0ms, true}, {5ms, true}, {20ms, false}, {50ms, true}};
  std::size_t starts = 1;
  for (const auto& c : cases) {
    const pid_t pid = server_pids().back();
    ::kill(pid, SIGKILL);
    std::this_thread::sleep_for(c.after);
    auto retried = c.asks_status ? send("Encore ?")
                                 : app.call("chat_stream", Json{{"conversationId", conversation_id},
                                                                {"messages", Json::array({Json{{"role", "user"}, {"content", "Encore ?"}}})}});
    ASSERT_TRUE(retried) << c.after.count() << " ms: " << retried.error();
    EXPECT_EQ(stored(*retried), "Bien.") << c.after.count() << " ms";
    EXPECT_EQ(server_pids().size(), ++starts) << c.after.count() << " ms";
  }
}

TEST_F(EngineLostTest, AServerThatStillAnswersIsKept) {
  // The stream breaks off, yet the server lives and answers its health check: nothing to restart.
  answer_with(Json::array({Json{{"chunks", {"Bonjour, voici"}}, {"truncate", true}, {"content_length", 100'000}},
                           Json{{"chunks", {"Suite."}}}}));
  auto cut = send("Bonjour ?");
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error(), chat::engine_stopped_text);
  auto again = send("Bonjour ?");
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(server_pids().size(), 1u);
}

}  // namespace
}  // namespace quorel
