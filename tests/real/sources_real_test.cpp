// A folder indexed end to end by the real llama-server and the tiny embedding model: the model
// fetched from a loopback hub under the embedding model's file name, the embedding server's
// command line, a vector of the model's dimension on every chunk, each on its own chunk, and the
// hybrid source search finding a file by a word in it. The exit handler's stop leaves no server.
#include <gtest/gtest.h>

#include <cstdio>
#include <format>
#include <fstream>
#include <future>
#include <sstream>

#include "app/dispatch.hpp"
#include "commands/commands.hpp"
#include "embeddings/embed_runtime.hpp"
#include "embeddings/pass.hpp"
#include "network/gate.hpp"
#include "runtime/runtime_state.hpp"
#include "support/db_fixture.hpp"
#include "support/hub_emitter.hpp"
#include "support/hub_server.hpp"
#include "support/real_server.hpp"
#include "support/runtime_fixture.hpp"

namespace quorel {
namespace {

namespace fs = std::filesystem;

std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Serves `bytes` as a file that honours single byte ranges, as the hub does.
test::HubFile real_file(std::shared_ptr<const std::string> bytes) {
  test::HubFile file{.size = bytes->size()};
  file.hook = [bytes](const test::HubRequest& req, int) -> std::optional<test::HubReply> {
    test::HubReply reply;
    reply.headers = {{"Accept-Ranges", "bytes"}};
    std::uint64_t start = 0, end = bytes->size() - 1;
    if (std::sscanf(req.range.c_str(), "bytes=%lu-%lu", &start, &end) >= 1) {
      end = std::min<std::uint64_t>(end, bytes->size() - 1);
      reply.status = 206;
      reply.headers.emplace_back("Content-Range", std::format("bytes {}-{}/{}", start, end, bytes->size()));
    }
    reply.body = bytes->substr(start, end - start + 1);
    return reply;
  };
  return file;
}

class SourcesReal : public testing::StoreTest {
 protected:
  void SetUp() override {
    QUOREL_REAL_SERVER_OR_SKIP(files);
    StoreTest::SetUp();
    server.emplace(files, sandbox.tmp() / "server");
    hub.add_file(embeddings::model_hub_path, real_file(std::make_shared<const std::string>(read_bytes(files.embed_model))));
    hub_env.emplace("QUOREL_MODEL_HUB_URL", hub.base_url());
    state.db = std::shared_ptr<Db>(&testing::shared_store(), [](Db*) {});
    state.network = std::make_shared<NetworkGate>();
    state.scan = std::make_shared<ScanControl>();
    state.embed = std::make_shared<EmbedRuntime>();
    state.download = std::make_shared<DownloadControl>();
  }
  void TearDown() override {
    if (state.embed) state.embed->shutdown();
  }
  Result<Json> call(const std::string& name, Json args = Json::object()) {
    auto done = std::make_shared<std::promise<Result<Json>>>();
    auto answer = done->get_future();
    EXPECT_TRUE(dispatcher.dispatch(name, std::move(args), [done](Result<Json> r) { done->set_value(std::move(r)); }));
    return answer.get();
  }
  std::string sql(const std::string& q) {
    return testing::sql_scalar(testing::shared_store_file(), testing::shared_store_key(), q);
  }

  realtest::RealServerFiles files;
  rttest::RuntimeSandbox sandbox;
  std::optional<realtest::RealServerOnPath> server;
  test::HubServer hub;
  std::optional<testing::ScopedEnv> hub_env;
  testing::TempDir dir;
  AppState state;
  test::RecordingEmitter events;
  CommandTable table = commands::build_command_table();
  Dispatcher dispatcher{table, state, events};
};

TEST_F(SourcesReal, AFolderIsEmbeddedByTheRealServerAndFoundByTheHybridSearch) {
  const fs::path folder = fs::canonical(dir.path());
  const std::vector<std::pair<std::string, std::string>> notes = {
      {"train.txt", "Le train de nuit part de Lyon vers Turin à vingt-deux heures."},
      {"jardin.md", "Arroser les tomates du jardin chaque matin pendant la canicule."},
      {"budget.txt", "Le budget du voyage tient en trois lignes: billets, hôtel, repas."},
  };
  for (const auto& [name, text] : notes) testing::write_text(folder / name, text);

  auto added = call("add_source_root", {{"path", folder.string()}});
  ASSERT_TRUE(added) << added.error();
  EXPECT_EQ((*added)["file_count"], 3);

  // Fetched from the hub under the embedding model's own name, byte for byte.
  auto model = EmbedRuntime::model_path();
  ASSERT_TRUE(model);
  EXPECT_EQ(model->filename(), embeddings::model_file_name);
  EXPECT_EQ(read_bytes(*model), read_bytes(files.embed_model));
  EXPECT_GE(hub.count(embeddings::model_hub_path), 1u);

  // One start, with the embedding command line (the port is the server's own).
  auto starts = server->starts();
  ASSERT_EQ(starts.size(), 1u);
  ASSERT_EQ(starts[0].size(), 17u);
  auto expected = embeddings::embed_server_args(model->string(), 0);
  expected[5] = starts[0][5];
  EXPECT_EQ(starts[0], expected);
  ASSERT_TRUE(state.embed->ready());

  // Every chunk has a vector of the model's dimension (64 floats, 256 bytes).
  EXPECT_EQ(sql("SELECT count(*) FROM source_chunks WHERE kind = 'file'"), "3");
  EXPECT_EQ(sql("SELECT count(*) FROM source_chunks WHERE dim = 64 AND length(embedding) = 256"), "3");

  // Each file's own text, embedded again, finds that file first: no vector sits on another chunk.
  for (const auto& [name, text] : notes) {
    auto again = state.embed->embed_documents({text});
    ASSERT_TRUE(again) << again.error().text;
    auto hits = state.db->vector_file_hits(again->at(0), 3, std::nullopt);
    ASSERT_TRUE(hits) << hits.error();
    ASSERT_FALSE(hits->empty()) << name;
    EXPECT_EQ(hits->at(0).hit.title, name);
    EXPECT_GT(hits->at(0).similarity, 0.99f) << name;
  }

  auto found = call("search_sources", {{"query", "tomates"}, {"limit", 5}, {"offset", 0}, {"scope", "files"}});
  ASSERT_TRUE(found) << found.error();
  ASSERT_FALSE((*found)["hits"].empty());
  EXPECT_EQ((*found)["hits"][0]["title"], "jardin.md");
  EXPECT_EQ((*found)["hits"][0]["kind"], "file");

  state.embed->shutdown();
  EXPECT_FALSE(state.embed->child_alive());
  EXPECT_FALSE(realtest::llama_server_running_in(sandbox.bin_dir()));
}

// A whole chunk of Chinese text runs to well over a thousand tokens of this vocabulary: the
// server takes it in one micro-batch and every chunk gets its vector.
TEST_F(SourcesReal, ChunksOfChineseTextFitTheServersBatch) {
  const fs::path folder = fs::canonical(dir.path());
  const std::string phrase = "我们今天在图书馆里读了很多关于历史和文化的书籍，";  // 24 characters
  std::string text;
  for (int i = 0; i < 25; ++i) text += phrase;  // 600 characters: two chunks, the first of 480
  testing::write_text(folder / "中文.txt", text);

  auto added = call("add_source_root", {{"path", folder.string()}});
  ASSERT_TRUE(added) << added.error();
  EXPECT_EQ(sql("SELECT count(*) FROM source_chunks WHERE kind = 'file'"), "2");
  EXPECT_EQ(sql("SELECT count(*) FROM source_chunks WHERE embedding IS NULL"), "0");
}

// The one refusal a pass remembers is the server's answer to an input longer than its batch:
// this server's own wording of it is recognised, and an ordinary input still passes.
TEST_F(SourcesReal, AnInputLongerThanTheBatchIsRefusedAsTooLarge) {
  NetworkGate gate;
  DownloadControl download;
  ASSERT_TRUE(embeddings::ensure_and_index(events, *state.db, *state.embed, gate, download));
  std::string text;
  for (int i = 0; i < 80; ++i) text += "我们今天在图书馆里读了很多关于历史和文化的书籍，";  // 1,920 characters
  auto refused = state.embed->embed_batch_checked({text, "court"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().fault, embeddings::EmbedFault::too_large) << refused.error().text;
  EXPECT_TRUE(state.embed->embed_batch_checked({"court"}));
}

}  // namespace
}  // namespace quorel
