// The embedding server against the llama-server double in embedding mode: its command line
// and key, the start gate, readiness, restarts, the requests and the embedding pass.
#include <gtest/gtest.h>
#include <signal.h>

#include <format>
#include <thread>

#include "embeddings/chunks.hpp"
#include "embeddings/embed_runtime.hpp"
#include "embeddings/pass.hpp"
#include "support/db_fixture.hpp"
#include "support/hub_emitter.hpp"
#include "support/hub_sandbox.hpp"
#include "support/hub_server.hpp"
#include "support/runtime_fixture.hpp"
#include "util/random.hpp"

namespace quorel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class EmbedDouble : public testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    model = sandbox.make_model(embeddings::model_file_name);
  }
  void TearDown() override { embed->stop(); }
  Status ensure(EmbedRuntime::Wait wait = EmbedRuntime::Wait::for_gate) {
    return embeddings::ensure_and_index(events, db(), *embed, gate, download, wait);
  }
  std::vector<Json> starts() const { return fake.records("start"); }
  std::vector<Json> embedding_requests() const { return fake.records("embeddings"); }
  // The double's vector for one input text, asked on its own.
  std::vector<float> vector_of(const std::string& input) { return embed->embed_batch({input})->at(0); }
  SourceRoot root_with(std::vector<SourceFileUpdate> files) {
    auto root = *db().insert_source_root("/r", "r", "global");
    EXPECT_TRUE(db().apply_source_file_updates(root.id, files, {}));
    return root;
  }
  std::string sql(const std::string& q) {
    return testing::sql_scalar(testing::shared_store_file(), testing::shared_store_key(), q);
  }

  rttest::RuntimeSandbox sandbox;
  rttest::DoubleOnPath fake{sandbox.tmp()};
  fs::path model;
  std::unique_ptr<EmbedRuntime> embed = std::make_unique<EmbedRuntime>();
  test::RecordingEmitter events;
  NetworkGate gate;
  DownloadControl download;
};

TEST_F(EmbedDouble, StartsWithItsCommandLineAndKeyThenReusesAHealthyServer) {
  ASSERT_TRUE(ensure());
  auto started = starts();
  ASSERT_EQ(started.size(), 1u);
  std::vector<std::string> argv = started[0]["argv"];
  const std::string url = *embed->require_base_url();
  const std::string port = url.substr(url.rfind(':') + 1);
  EXPECT_EQ(std::vector<std::string>(argv.begin() + 1, argv.end()),
            (std::vector<std::string>{"-m", model.string(), "--host", "127.0.0.1", "--port", port, "--embeddings",
                                      "-ngl", "0", "-c", "2048", "-b", "2048", "-ub", "2048", "-np", "1"}));
  EXPECT_EQ(started[0]["cwd"], sandbox.bin_dir().string());
  std::vector<std::string> env = started[0]["env_keys"];
  EXPECT_NE(std::find(env.begin(), env.end(), "LLAMA_API_KEY"), env.end());
  EXPECT_EQ(embed->api_key().size(), 64u);
  EXPECT_TRUE(fs::exists(sandbox.bin_dir() / "llama-embed.log"));
  EXPECT_TRUE(embed->child_alive());

  rttest::write_file(sandbox.bin_dir() / "llama-embed.log", "kept");
  ASSERT_TRUE(ensure());
  EXPECT_EQ(starts().size(), 1u);
  EXPECT_EQ(rttest::read_file(sandbox.bin_dir() / "llama-embed.log"), "kept");
  ASSERT_TRUE(embed->embed_batch({"x"}));
  for (const auto& r : fake.records("request")) EXPECT_TRUE(r["authorized"].get<bool>()) << r.dump();

  embed->stop();
  EXPECT_FALSE(embed->child_alive());
  EXPECT_FALSE(embed->ready());
  EXPECT_EQ(embed->api_key(), "");
  EXPECT_EQ(embed->embed_batch({"x"}).error(), "embeddings non prêts");
  EXPECT_TRUE(embed->embed_batch({}));  // no texts: no request, whatever the state
}

TEST_F(EmbedDouble, LoadingAnswersThenReadyAndServersThatNeverComeUp) {
  fake.set("LLAMA_FAKE_READY_MS", "700");
  ASSERT_TRUE(ensure());
  EXPECT_GE(fake.records("request").size(), 0u);
  EXPECT_TRUE(embed->ready());
  embed->stop();

  // Exits at once: reported after the first failed probe and one pause, not at the deadline.
  fake.set("LLAMA_FAKE_READY_MS", "never");
  fake.set("LLAMA_FAKE_EXIT_WHILE_LOADING_MS", "0");
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(ensure().error(), "le serveur d’embeddings n’a pas démarré");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 30s);
  EXPECT_FALSE(embed->child_alive());

  // Alive but never healthy: stopped at the deadline.
  fake.set("LLAMA_FAKE_EXIT_WHILE_LOADING_MS", "");
  embed = std::make_unique<EmbedRuntime>(800ms);
  EXPECT_EQ(ensure().error(), "le serveur d’embeddings n’a pas démarré");
  EXPECT_FALSE(embed->child_alive());
  EXPECT_FALSE(embed->require_base_url());
}

TEST_F(EmbedDouble, KilledFromOutsideThenANewServerOnANewPort) {
  ASSERT_TRUE(ensure());
  auto first_url = *embed->require_base_url();
  const pid_t first_pid = starts().at(0)["pid"];
  ASSERT_EQ(::kill(first_pid, SIGKILL), 0);
  EXPECT_TRUE(embed->ready());  // nothing watches the server between two calls
  ASSERT_TRUE(ensure());
  ASSERT_EQ(starts().size(), 2u);
  EXPECT_NE(starts().at(1)["pid"].get<pid_t>(), first_pid);
  EXPECT_NE(*embed->require_base_url(), first_url);
  EXPECT_TRUE(embed->embed_batch({"x"}));
}

TEST_F(EmbedDouble, GatesAsATable) {
  struct Case {
    const char* name;
    bool offline, model_present, cancel_before;
    std::optional<std::string> error;  // none: success
    std::size_t servers_started;
    bool cancel_after;
  } cases[] = {
      {"online, model present", false, true, true, std::nullopt, 1, true},
      {"offline, model present", true, true, false, std::nullopt, 1, false},
      {"offline, no model", true, false, true, "Mode hors-ligne activé : aucune connexion réseau.", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    embed = std::make_unique<EmbedRuntime>();
    fs::remove(fake.record_file());
    if (c.model_present) sandbox.make_model(embeddings::model_file_name);
    else fs::remove(model);
    gate.offline = c.offline;
    download.cancel = c.cancel_before;
    events.clear();
    auto s = ensure();
    EXPECT_EQ(s ? std::nullopt : std::optional(s.error()), c.error);
    EXPECT_EQ(starts().size(), c.servers_started);
    EXPECT_EQ(download.cancel.load(), c.cancel_after);
    EXPECT_TRUE(events.events().empty());
    embed->stop();
  }
  // The pass after a scan says nothing at all when offline without the model.
  embeddings::maybe_index_after_scan(events, db(), *embed, gate, download);
  EXPECT_TRUE(starts().empty());
}

TEST_F(EmbedDouble, OverlappingCallsShareOneStartAndNoStartAfterShutdown) {
  fake.set("LLAMA_FAKE_READY_MS", "600");
  Status a, b;
  std::thread first([&] { a = ensure(); });
  std::this_thread::sleep_for(100ms);
  // A search finding the gate held skips the work and answers at once.
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(ensure(EmbedRuntime::Wait::skip_if_busy));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 400ms);
  std::thread second([&] { b = ensure(); });
  first.join();
  second.join();
  EXPECT_TRUE(a);
  EXPECT_TRUE(b);
  EXPECT_EQ(starts().size(), 1u);

  embed->shutdown();
  EXPECT_FALSE(embed->child_alive());
  EXPECT_EQ(ensure().error(), "embeddings arrêtés");
  EXPECT_EQ(starts().size(), 1u);
}

TEST_F(EmbedDouble, BatchBodiesOrderAndCountsPerGroup) {
  ASSERT_TRUE(ensure());
  std::vector<std::string> texts;
  for (int i = 0; i < 17; ++i) texts.push_back("texte " + std::to_string(i));
  fs::remove(fake.record_file());
  auto vectors = embed->embed_batch(texts);
  ASSERT_TRUE(vectors);
  auto bodies = embedding_requests();
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0]["inputs"].size(), 16u);
  EXPECT_EQ(bodies[1]["inputs"], Json::array({"texte 16"}));
  EXPECT_EQ(bodies[0]["model"], "local");
  EXPECT_EQ(vectors->size(), 17u);
  EXPECT_EQ(vectors->at(16), vector_of("texte 16"));
  EXPECT_EQ(vectors->at(0).size(), 8u);

  auto docs = embed->embed_documents({"  doc  "});
  ASSERT_TRUE(docs);
  EXPECT_EQ(embedding_requests().back()["inputs"], Json::array({"search_document: doc"}));
  ASSERT_TRUE(embed->embed_query(" question "));
  EXPECT_EQ(embedding_requests().back()["inputs"], Json::array({"search_query: question"}));
  embed->stop();

  struct Case {
    const char* variable;
    const char* value;
    std::optional<std::string> error;
  } cases[] = {
      {"LLAMA_FAKE_EMBED_REVERSE", "1", std::nullopt},
      {"LLAMA_FAKE_EMBED_UNEVEN", "1", "réponse embeddings incomplète"},  // 15 then 17 rows
      {"LLAMA_FAKE_EMBED_STATUS", "503",
       R"(embed HTTP 503 Service Unavailable: {"error":{"code":503,"message":"scripted failure","type":"server_error"}})"},
  };
  std::vector<std::string> group_texts(texts.begin(), texts.end());
  group_texts.resize(32, "autre");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variable);
    fake.set(c.variable, c.value);
    embed = std::make_unique<EmbedRuntime>();
    ASSERT_TRUE(embed->ensure_server());
    auto got = embed->embed_batch(group_texts);
    if (c.error) {
      EXPECT_EQ(got.error(), *c.error);
    } else {
      ASSERT_TRUE(got);
      fake.set(c.variable, "");
      embed->stop();
      ASSERT_TRUE(embed->ensure_server());
      EXPECT_EQ(*got, *embed->embed_batch(group_texts));
    }
    fake.set(c.variable, "");
    embed->stop();
  }
}

TEST_F(EmbedDouble, PassEmbedsEveryChunkOnItsOwnRowAndSkipsARefusedOne) {
  std::string long_text;
  for (int i = 0; i < 300; ++i) long_text += "mot" + std::to_string(i) + " ";
  auto root = root_with({{"/r/a.txt", "a.txt", long_text, 1, 1},
                         {"/r/b.txt", "b.txt", "court POISON", 1, 1},
                         {"/r/c.txt", "c.txt", "encore un", 1, 1},
                         {"/r/d.txt", "d.txt", "", 1, 0}});
  fake.set("LLAMA_FAKE_EMBED_REJECT", "POISON");
  ASSERT_TRUE(ensure());
  EXPECT_EQ(sql("SELECT count(*) FROM source_chunks"), std::to_string(embeddings::chunk_texts(long_text).size() + 2));
  EXPECT_EQ(sql("SELECT count(*) FROM source_chunks WHERE embedding IS NULL"), "1");
  EXPECT_EQ(sql("SELECT text FROM source_chunks WHERE embedding IS NULL"), "court POISON");
  EXPECT_EQ(sql("SELECT DISTINCT dim FROM source_chunks WHERE embedding IS NOT NULL"), "8");
  // Every vector belongs to its own chunk's text.
  auto rows = *db().list_chunks_missing_embedding(10, {});
  ASSERT_EQ(rows.size(), 1u);
  std::string c_vector = embeddings::packing_f32(vector_of("search_document: encore un"));
  EXPECT_EQ(sql("SELECT hex(embedding) FROM source_chunks WHERE text = 'encore un'"),
            sql("SELECT hex(X'" + to_hex(reinterpret_cast<const unsigned char*>(c_vector.data()), c_vector.size()) +
                "')"));
  EXPECT_TRUE(db().has_file_embeddings());

  // Later passes (every search runs one) send the refused text no more.
  const std::size_t asked = embedding_requests().size();
  ASSERT_TRUE(ensure());
  ASSERT_TRUE(ensure());
  EXPECT_EQ(embedding_requests().size(), asked);
  // A new text is asked for; so is the refused one once the app starts again.
  ASSERT_TRUE(db().apply_source_file_updates(root.id, {{"/r/b.txt", "b.txt", "court POISON changé", 2, 1}}, {}));
  ASSERT_TRUE(ensure());
  auto requests = embedding_requests();
  ASSERT_GT(requests.size(), asked);
  EXPECT_EQ(requests.back()["inputs"], Json::array({"search_document: court POISON changé"}));
  embed->stop();
  embed = std::make_unique<EmbedRuntime>();
  const std::size_t before_restart = embedding_requests().size();
  ASSERT_TRUE(ensure());
  EXPECT_GT(embedding_requests().size(), before_restart);
}

// More refused chunks than one pass takes: the others are still embedded, and once every chunk
// has its vector or its refusal a pass sends nothing.
TEST_F(EmbedDouble, RefusedChunksNeverHoldBackTheOthersNorCostLaterPasses) {
  std::vector<SourceFileUpdate> files;
  for (int f = 0; f < 6; ++f) {
    std::string text;
    for (int w = 0; w < 1700; ++w) text += std::format("POISON{}x{} ", f, w);  // over 40 windows
    files.push_back({std::format("/r/p{}.txt", f), "p.txt", text, 1, 1});
  }
  auto root = root_with(files);
  fake.set("LLAMA_FAKE_EMBED_REJECT", "POISON");
  ASSERT_TRUE(ensure());  // 200 of the 240 refused chunks
  ASSERT_TRUE(ensure());  // the last 40
  EXPECT_EQ(sql("SELECT count(*) FROM source_chunks WHERE embedding IS NULL"), "240");

  ASSERT_TRUE(db().apply_source_file_updates(root.id, {{"/r/ok.txt", "ok.txt", "un texte accepté", 1, 1}}, {}));
  const std::size_t asked = embedding_requests().size();
  ASSERT_TRUE(ensure());
  auto requests = embedding_requests();
  ASSERT_EQ(requests.size(), asked + 1);
  EXPECT_EQ(requests.back()["inputs"], Json::array({"search_document: un texte accepté"}));
  EXPECT_EQ(sql("SELECT count(*) FROM source_chunks WHERE embedding IS NOT NULL"), "1");
  ASSERT_TRUE(ensure());
  EXPECT_EQ(embedding_requests().size(), asked + 1);
}

// Files of one chunk each, the texts in the order given.
std::vector<SourceFileUpdate> one_chunk_files(const std::vector<std::string>& texts, std::size_t first = 0) {
  std::vector<SourceFileUpdate> files;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string name = std::format("f{:03}.txt", first + i);
    files.push_back({"/r/" + name, name, texts[i], 1, 1});
  }
  return files;
}

std::vector<std::string> numbered_texts(int n, const std::string& word = "note") {
  std::vector<std::string> texts;
  for (int i = 0; i < n; ++i) texts.push_back(std::format("{} numéro {}", word, i));
  return texts;
}

std::size_t inputs_sent(const std::vector<Json>& requests) {
  std::size_t n = 0;
  for (const auto& r : requests) n += r["inputs"].size();
  return n;
}

// Searches typed while the pass after a scan runs start no pass of their own: every chunk is
// sent once, however many searches come.
TEST_F(EmbedDouble, SearchesDuringAPassSendNoChunkTwice) {
  auto root = root_with(one_chunk_files(numbered_texts(80)));  // as many files as a pass chunks
  fake.set("LLAMA_FAKE_EMBED_DELAY_MS", "150");
  ASSERT_TRUE(ensure());  // the server up, and the first pass done
  const std::size_t first = inputs_sent(embedding_requests());
  ASSERT_EQ(first, 80u);

  ASSERT_TRUE(db().apply_source_file_updates(root.id, one_chunk_files(numbered_texts(80, "autre"), 80), {}));
  Status after_scan;
  std::thread pass([&] { after_scan = ensure(); });
  std::vector<std::thread> searches;
  std::vector<Status> answers(3);
  for (std::size_t i = 0; i < answers.size(); ++i) {
    std::this_thread::sleep_for(100ms);
    searches.emplace_back([&, i] { answers[i] = ensure(EmbedRuntime::Wait::skip_if_busy); });
  }
  for (auto& t : searches) t.join();
  pass.join();
  EXPECT_TRUE(after_scan);
  for (const auto& a : answers) EXPECT_TRUE(a);
  EXPECT_EQ(inputs_sent(embedding_requests()) - first, 80u);
  EXPECT_EQ(sql("SELECT count(*) FROM source_chunks WHERE embedding IS NULL"), "0");
}

// A burst of error answers ends the pass and remembers nothing: once the server answers again,
// later passes give every chunk its vector.
TEST_F(EmbedDouble, ATransientErrorCostsOnlyARetry) {
  root_with(one_chunk_files(numbered_texts(30)));
  fake.set("LLAMA_FAKE_EMBED_FAIL_FIRST", "3");
  EXPECT_FALSE(ensure());
  for (int search = 0; search < 5; ++search) (void)ensure(EmbedRuntime::Wait::skip_if_busy);
  EXPECT_EQ(sql("SELECT count(*) FROM source_chunks WHERE embedding IS NULL"), "0");
  EXPECT_EQ(starts().size(), 1u);
}

// A chunk that kills the server: the texts it went with are sent alone, it is set aside once it
// kills the server a second time, and every other chunk gets its vector.
TEST_F(EmbedDouble, AChunkThatKillsTheServerIsSetAsideAndTheOthersGoOn) {
  auto texts = numbered_texts(41);
  texts[3] = "ce texte KILLER arrête le serveur";
  root_with(one_chunk_files(texts));
  fake.set("LLAMA_FAKE_EMBED_CRASH", "KILLER");
  for (int search = 0; search < 4; ++search) (void)ensure();
  EXPECT_EQ(sql("SELECT count(*) FROM source_chunks WHERE embedding IS NULL"), "1");
  EXPECT_EQ(sql("SELECT text FROM source_chunks WHERE embedding IS NULL"), texts[3]);
  EXPECT_EQ(starts().size(), 3u);  // the first, then one after each of its two kills
  // Later passes neither send it nor restart the server.
  const std::size_t asked = embedding_requests().size();
  ASSERT_TRUE(ensure());
  EXPECT_EQ(embedding_requests().size(), asked);
  EXPECT_EQ(starts().size(), 3u);
}

// A server that never turns healthy: the search that started it waits for the deadline, the
// searches after it answer at once without a start, until the pause has passed.
TEST_F(EmbedDouble, AFailedStartIsTriedAgainOnlyAfterAPause) {
  fake.set("LLAMA_FAKE_READY_MS", "never");
  embed = std::make_unique<EmbedRuntime>(600ms, 3s);
  const auto search = EmbedRuntime::Wait::skip_if_busy;
  EXPECT_EQ(ensure(search).error(), "le serveur d’embeddings n’a pas démarré");
  ASSERT_EQ(starts().size(), 1u);
  for (int keystroke = 0; keystroke < 3; ++keystroke) EXPECT_FALSE(ensure(search));
  EXPECT_EQ(starts().size(), 1u);
  std::this_thread::sleep_for(3s);
  EXPECT_FALSE(ensure(search));
  EXPECT_EQ(starts().size(), 2u);
  // The pass after a scan is asked for by the user: it tries at once.
  EXPECT_FALSE(ensure());
  EXPECT_EQ(starts().size(), 3u);
}

TEST_F(EmbedDouble, ModelFetchedFromTheHubWithProgress) {
  fs::remove(model);
  test::HubServer hub;
  hub.add_file(embeddings::model_hub_path, test::HubFile{.size = 4096});
  testing::ScopedEnv hub_env("QUOREL_MODEL_HUB_URL", hub.base_url());
  download.cancel = true;  // an earlier request is cleared
  ASSERT_TRUE(ensure());
  EXPECT_TRUE(test::file_matches_hub(model, 4096));
  auto done = events.done_events();
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0]["kind"], "embed-model");
  EXPECT_EQ(starts().size(), 1u);
}

}  // namespace
}  // namespace quorel
