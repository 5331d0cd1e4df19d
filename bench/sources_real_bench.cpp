// search_sources as the search popup calls it (one query per keystroke, 24 hits, scope "all")
// over a folder of 300 Chinese text files of 480 characters (one chunk each), with the real
// llama-server in embedding mode and the tiny embedding model. The folder is scanned and
// passes run until they change nothing more, so the figure is what every keystroke pays once
// the index has settled; the pass alone and the query's vector are measured beside it. Needs the variables of
// scripts/real-server.sh; run under the machine-wide llama-server lock. A last case measures the
// searches typed during the pass that follows adding a folder.
#include <benchmark/benchmark.h>

#include <chrono>
#include <format>
#include <fstream>
#include <random>
#include <thread>

#include "embeddings/embed_runtime.hpp"
#include "embeddings/pass.hpp"
#include "sources/scan.hpp"
#include "sources/search.hpp"
#include "support/db_fixture.hpp"
#include "support/hub_emitter.hpp"
#include "support/real_server.hpp"
#include "support/runtime_fixture.hpp"

namespace quorel {
namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 300;
constexpr int kChars = 480;
// Typed one character at a time, as a user types in the popup.
const std::vector<std::string> kTyped = {"图", "书", "馆", "的", "历", "史", "文", "化"};

std::string chinese_text(std::mt19937& rng, int length = kChars) {
  static const std::vector<std::string> chars = {"我", "们", "今", "天", "在", "图", "书", "馆", "里", "读",
                                                 "了", "很", "多", "关", "于", "历", "史", "和", "文", "化",
                                                 "的", "籍", "山", "水", "城", "市", "春", "秋", "学", "生"};
  std::uniform_int_distribution<std::size_t> pick(0, chars.size() - 1);
  std::string out;
  for (int i = 0; i < length; ++i) out += chars[pick(rng)];
  return out;
}

// The real server on PATH and the tiny embedding model in the sandbox under the embedding
// model's name; none (and why) without the real server.
std::optional<realtest::RealServerFiles> put_real_server(rttest::RuntimeSandbox& sandbox,
                                                         std::optional<realtest::RealServerOnPath>& server,
                                                         std::string& why_not) {
  auto files = realtest::real_server_files(&why_not);
  if (!files) return files;
  server.emplace(*files, sandbox.tmp() / "server");
  auto model = EmbedRuntime::model_path();
  fs::create_directories(model->parent_path());
  fs::copy_file(files->embed_model, *model);
  return files;
}

struct SettledIndex {
  std::string why_not;
  std::optional<realtest::RealServerFiles> files;
  rttest::RuntimeSandbox sandbox;
  std::optional<realtest::RealServerOnPath> server;
  testing::OwnStore store;
  testing::TempDir folder;
  EmbedRuntime embed;
  test::RecordingEmitter events;
  NetworkGate gate;
  DownloadControl download;
  sources::SearchPaging paging;
  std::size_t without_vector = 0;

  SettledIndex() {
    files = put_real_server(sandbox, server, why_not);
    if (!files) return;
    std::mt19937 rng(7);
    for (int i = 0; i < kFiles; ++i) testing::write_text(folder / ("文档" + std::to_string(i) + ".txt"), chinese_text(rng));
    auto root = store.db->insert_source_root(fs::canonical(folder.path()).string(), "中文", "global");
    ScanControl control;
    if (auto scanned = sources::scan_root(*store.db, *root, control, nullptr, sources::attachment_reader()); !scanned) {
      why_not = scanned.error();
      return;
    }
    // Passes chunk 80 files and embed 200 chunks each: a few settle the index.
    for (int pass = 0; pass < 8; ++pass)
      if (auto s = embeddings::ensure_and_index(events, *store.db, embed, gate, download); !s) {
        why_not = s.error();
        return;
      }
    without_vector = std::stoul(testing::sql_scalar(store.dir / "quorel.db", store.key,
                                                    "SELECT count(*) FROM source_chunks WHERE embedding IS NULL"));
  }
  ~SettledIndex() { embed.shutdown(); }
};

SettledIndex& settled() {
  static SettledIndex index;
  return index;
}

void BM_SearchPerKeystroke(benchmark::State& state) {
  auto& s = settled();
  if (!s.why_not.empty()) return state.SkipWithError(s.why_not.c_str());
  std::size_t key = 0;
  std::string typed;
  for (auto _ : state) {
    if (key % kTyped.size() == 0) typed.clear();
    typed += kTyped[key++ % kTyped.size()];
    sources::SearchRequest request{.query = typed, .limit = 24, .offset = 0, .scope = "all"};
    auto page = sources::search_sources(s.events, *s.store.db, s.embed, s.gate, s.download, s.paging, request);
    if (!page) return state.SkipWithError(page.error().c_str());
    benchmark::DoNotOptimize(page);
  }
  state.counters["chunks_without_vector"] = static_cast<double>(s.without_vector);
}
BENCHMARK(BM_SearchPerKeystroke)->Unit(benchmark::kMillisecond)->Iterations(40)->Repetitions(3);

// The embedding pass each of those searches runs first (health probe included).
void BM_PassAfterSettling(benchmark::State& state) {
  auto& s = settled();
  if (!s.why_not.empty()) return state.SkipWithError(s.why_not.c_str());
  for (auto _ : state)
    if (auto done = embeddings::ensure_and_index(s.events, *s.store.db, s.embed, s.gate, s.download); !done)
      return state.SkipWithError(done.error().c_str());
}
BENCHMARK(BM_PassAfterSettling)->Unit(benchmark::kMillisecond)->Iterations(40)->Repetitions(3);

// The query's own vector, which the hybrid path asks for once every keystroke.
void BM_QueryVector(benchmark::State& state) {
  auto& s = settled();
  if (!s.why_not.empty()) return state.SkipWithError(s.why_not.c_str());
  for (auto _ : state)
    if (auto vector = s.embed.embed_query("图书馆的历史"); !vector) return state.SkipWithError(vector.error().c_str());
}
BENCHMARK(BM_QueryVector)->Unit(benchmark::kMillisecond)->Iterations(40)->Repetitions(3);

// Three searches typed 0.3 s apart during the pass that follows the scan of 400 new notes,
// the embedding server already running: how many inputs reach the server in all (the log's
// tasks: one per input), how many chunks got a vector, and how long each search takes. A
// search that comes once the pass has ended runs a pass of its own over the files left. One
// run per repetition.
struct PassAfterAdd {
  std::string why_not;
  std::optional<realtest::RealServerFiles> files;
  rttest::RuntimeSandbox sandbox;
  std::optional<realtest::RealServerOnPath> server;

  PassAfterAdd() { files = put_real_server(sandbox, server, why_not); }
  // Tasks the embedding server has started since it was started.
  std::size_t inputs_sent() const {
    std::ifstream in(sandbox.bin_dir() / "llama-embed.log");
    std::string line;
    std::size_t n = 0;
    while (std::getline(in, line)) n += line.find("launch_slot_") != std::string::npos;
    return n;
  }
};

void BM_SearchesDuringThePassAfterAdding400Files(benchmark::State& state) {
  static PassAfterAdd setup;
  if (!setup.why_not.empty()) return state.SkipWithError(setup.why_not.c_str());
  for (auto _ : state) {
    testing::OwnStore store;
    testing::TempDir folder;
    EmbedRuntime embed;
    test::RecordingEmitter events;
    NetworkGate gate;
    DownloadControl download;
    sources::SearchPaging paging;
    if (auto up = embeddings::ensure_and_index(events, *store.db, embed, gate, download); !up) return state.SkipWithError(up.error().c_str());
    std::mt19937 rng(11);
    // Short notes: this tiny model on a busy machine takes seconds for a chunk of 480 characters.
    for (int i = 0; i < 400; ++i)
      testing::write_text(folder / ("笔记" + std::to_string(i) + ".txt"), chinese_text(rng, 40));
    auto root = store.db->insert_source_root(fs::canonical(folder.path()).string(), "笔记", "global");
    ScanControl control;
    if (auto scanned = sources::scan_root(*store.db, *root, control, nullptr, sources::attachment_reader()); !scanned)
      return state.SkipWithError(scanned.error().c_str());
    const std::size_t before = setup.inputs_sent();

    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    std::thread pass([&] { embeddings::maybe_index_after_scan(events, *store.db, embed, gate, download); });
    std::vector<std::thread> searches;
    std::vector<double> took(3);
    const std::vector<std::string> typed = {"图", "图书", "图书馆"};
    for (std::size_t i = 0; i < typed.size(); ++i) {
      std::this_thread::sleep_until(started + std::chrono::milliseconds(300 * (i + 1)));
      searches.emplace_back([&, i] {
        const auto t0 = Clock::now();
        sources::SearchRequest request{.query = typed[i], .limit = 24, .offset = 0, .scope = "all"};
        (void)sources::search_sources(events, *store.db, embed, gate, download, paging, request);
        took[i] = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      });
    }
    for (auto& t : searches) t.join();
    pass.join();
    state.counters["pass_ms"] = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    state.counters["inputs_sent"] = static_cast<double>(setup.inputs_sent() - before);
    // Beside the inputs: the chunks they gave a vector to (the rest are the queries, and repeats).
    state.counters["chunks_embedded"] = std::stod(testing::sql_scalar(
        store.dir / "quorel.db", store.key, "SELECT count(*) FROM source_chunks WHERE embedding IS NOT NULL"));
    for (std::size_t i = 0; i < took.size(); ++i) state.counters[std::format("search{}_ms", i + 1)] = took[i];
    embed.shutdown();
  }
}
BENCHMARK(BM_SearchesDuringThePassAfterAdding400Files)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

}  // namespace
}  // namespace quorel
