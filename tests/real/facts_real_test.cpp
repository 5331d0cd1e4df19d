// A project fact proposal against the real llama-server and the tiny chat model, through the
// command table as the page calls it: the server holds the answer to the request's schema, so
// whatever the model writes comes back as a list the proposal reads.
#include <gtest/gtest.h>

#include <fstream>

#include "app/dispatch.hpp"
#include "commands/commands.hpp"
#include "db/db.hpp"
#include "network/gate.hpp"
#include "runtime/runtime_state.hpp"
#include "support/hub_emitter.hpp"
#include "support/real_server.hpp"
#include "support/runtime_fixture.hpp"

namespace quorel {
namespace {

namespace fs = std::filesystem;

TEST(FactsReal, TheSchemaRequestYieldsAList) {
  realtest::RealServerFiles files;
  QUOREL_REAL_SERVER_OR_SKIP(files);
  rttest::RuntimeSandbox sandbox;
  // The stand-in in front of the real server on two threads, with the answer's own length
  // limit: a list cut short would be no list.
  const fs::path wrapper = sandbox.tmp() / "capped";
  fs::create_directories(wrapper);
  fs::create_symlink(fs::path(QUOREL_FAKES_DIR) / "llama-server-capped", wrapper / "llama-server");
  testing::ScopedEnv path("PATH", wrapper.string() + ":" + std::getenv("PATH"));
  testing::ScopedEnv real("QUOREL_CAPPED_SERVER", files.server.string());
  testing::ScopedEnv threads("QUOREL_CAPPED_THREADS", "2");
  testing::ScopedEnv record("QUOREL_CAPPED_RECORD", (sandbox.tmp() / "chat-requests.jsonl").string());
  testing::ScopedEnv overrides("QUOREL_CAPPED_BODY_FILE", (sandbox.tmp() / "overrides.json").string());
  std::ofstream(sandbox.tmp() / "overrides.json") << R"({"max_tokens": 700})";

  AppState state;
  auto db = Db::open(sandbox.tmp() / "quorel.db", sandbox.tmp() / ".db-key");
  ASSERT_TRUE(db) << db.error();
  state.db = std::shared_ptr<Db>(std::move(*db));
  state.network = std::make_shared<NetworkGate>();
  state.runtime = std::make_shared<RuntimeState>();
  state.generation = std::make_shared<GenerationControl>();
  state.compact = std::make_shared<CompactControl>();
  state.download = std::make_shared<DownloadControl>();
  ASSERT_TRUE(state.db->set_setting("gpu_mode", "cpu"));
  ASSERT_TRUE(state.db->set_setting("context_size", "8192"));
  auto project = state.db->create_project("Voyage", "");
  ASSERT_TRUE(project);
  auto conversation = state.db->create_conversation("Essai", std::nullopt, std::nullopt, false);
  ASSERT_TRUE(conversation);
  ASSERT_TRUE(state.db->set_conversation_project(conversation->id, project->id));
  for (auto [role, text] : {std::pair{"user", "Je prépare un voyage à Lyon en mai."}, std::pair{"assistant", "Noté : Lyon en mai."},
                            std::pair{"user", "Je voyage toujours en train."}, std::pair{"assistant", "Entendu, en train."}})
    ASSERT_TRUE(state.db->add_message(conversation->id, role, text));

  test::RecordingEmitter events;
  CommandTable table = commands::build_command_table();
  auto run = [&](const std::string& command, Json args) {
    Call call(command, args, state, events);
    return table.find(command)->work(call);
  };
  auto started = run("runtime_start", Json{{"modelPath", files.chat_model.string()}});
  ASSERT_TRUE(started) << started.error();

  auto facts = run("propose_project_memory_facts", Json{{"projectId", project->id}});
  state.runtime->stop();
  // The tiny model writes word salad: a list of it, or an empty one, never an unreadable answer.
  if (facts) {
    const Json list = *facts;
    ASSERT_TRUE(list.is_array()) << dump_compact(list);
    EXPECT_GE(list.size(), 1u);
    EXPECT_LE(list.size(), 5u);
    for (const auto& fact : list) EXPECT_TRUE(fact.is_string() && !fact.get<std::string>().empty()) << dump_compact(list);
  } else {
    EXPECT_EQ(facts.error(), "Aucune nouvelle préférence trouvée");
  }
  std::ifstream in(sandbox.tmp() / "chat-requests.jsonl");
  Json sent;
  for (std::string line; std::getline(in, line);) {
    Json entry = Json::parse(line, nullptr, false);
    if (entry.is_object() && entry["body"].is_object() && entry["body"].contains("response_format")) sent = entry["body"];
  }
  ASSERT_TRUE(sent.is_object()) << "no request asked for the schema";
  EXPECT_EQ(sent["response_format"]["type"], "json_schema");
  std::cout << "[ facts ] " << (facts ? dump_compact(*facts) : facts.error()) << "\n";
}

}  // namespace
}  // namespace quorel
