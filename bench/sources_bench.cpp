// Folder scans, the embedding pass and the source search on generated data.
//   first scan of 20,000 small text files (files/s), rescan of the same tree (stat only),
//   peak resident memory of a first scan against its number of files,
//   the embedding pass per batch of 16 against a double that answers at once,
//   a popup keystroke on the hybrid path over 8,000 and 100,000 embedded chunks of 768
//   dimensions (the query's vector given): while the vectors load in the background, after
//   an idle time, and repeated; with the memory the vectors hold,
//   search_sources for a word nearly every file and message holds, with the longest hold of
//   the store's lock beside it.
#include <benchmark/benchmark.h>

#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <thread>

#include "embeddings/embed_runtime.hpp"
#include "embeddings/pass.hpp"
#include "sources/scan.hpp"
#include "support/db_bench_data.hpp"
#include "support/db_fixture.hpp"
#include "support/runtime_fixture.hpp"

namespace quorel {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

using Store = testing::OwnStore;

// `files` text files of a few hundred bytes, 200 per folder.
fs::path small_tree(const fs::path& base, int files) {
  fs::path root = base / ("tree" + std::to_string(files));
  if (fs::exists(root)) return root;
  for (int i = 0; i < files; ++i) {
    fs::path dir = root / ("d" + std::to_string(i / 200));
    if (i % 200 == 0) fs::create_directories(dir);
    std::ofstream(dir / ("note" + std::to_string(i) + ".txt")) << testing::generated_text(i, 300);
  }
  return root;
}

TempDir& trees() {
  static TempDir dir;
  return dir;
}

long peak_rss_kib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  return 0;
}

void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

void BM_FirstScan(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  const fs::path tree = small_tree(trees().path(), files);
  Store s;
  ScanControl control;
  long peak_growth = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto root = *s.db->insert_source_root(tree.string(), "tree", "global");
    reset_peak_rss();
    const long before = peak_rss_kib();
    state.ResumeTiming();
    auto stats = sources::scan_root(*s.db, root, control, nullptr, sources::attachment_reader());
    state.PauseTiming();
    peak_growth = std::max(peak_growth, peak_rss_kib() - before);
    if (!stats || stats->indexed != static_cast<std::uint32_t>(files)) state.SkipWithError("scan failed");
    (void)s.db->delete_source_root(root.id);
    state.ResumeTiming();
  }
  state.counters["files_per_s"] = benchmark::Counter(static_cast<double>(files) * state.iterations(),
                                                     benchmark::Counter::kIsRate);
  state.counters["peak_rss_growth_KiB"] = static_cast<double>(peak_growth);
  state.counters["KiB_per_file"] = static_cast<double>(peak_growth) / files;
}
BENCHMARK(BM_FirstScan)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_Rescan(benchmark::State& state) {
  const int files = 20000;
  const fs::path tree = small_tree(trees().path(), files);
  Store s;
  ScanControl control;
  auto root = *s.db->insert_source_root(tree.string(), "tree", "global");
  (void)sources::scan_root(*s.db, root, control, nullptr, sources::attachment_reader());
  for (auto _ : state) {
    auto stats = sources::scan_root(*s.db, root, control, nullptr, sources::attachment_reader());
    if (!stats || stats->indexed != static_cast<std::uint32_t>(files)) state.SkipWithError("rescan failed");
  }
  state.counters["files_per_s"] = benchmark::Counter(static_cast<double>(files) * state.iterations(),
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Rescan)->Unit(benchmark::kMillisecond);

// One pass over 200 pending chunks (13 batches), the double answering at once.
void BM_EmbeddingPassPerBatch(benchmark::State& state) {
  rttest::RuntimeSandbox sandbox;
  rttest::DoubleOnPath fake(sandbox.tmp());
  fake.set("LLAMA_FAKE_EMBED_DIM", "768");
  sandbox.make_model(embeddings::model_file_name);
  Store s;
  EmbedRuntime embed;
  if (!embed.ensure_server()) return state.SkipWithError("no server");
  auto root = *s.db->insert_source_root("/p", "p", "global");
  std::vector<SourceFileUpdate> files;
  for (int i = 0; i < 200; ++i) files.push_back({"/p/" + std::to_string(i), "n", testing::generated_text(i, 400), 1, 1});
  (void)s.db->apply_source_file_updates(root.id, files, {});
  std::size_t batches = 0;
  for (auto _ : state) {
    state.PauseTiming();
    (void)testing::sql_exec(s.dir / "quorel.db", s.key, "UPDATE source_chunks SET embedding = NULL, dim = NULL");
    state.ResumeTiming();
    if (!embeddings::index_pending_chunks(*s.db, embed)) state.SkipWithError("pass failed");
    batches += 13;
  }
  state.counters["ms_per_batch"] =
      benchmark::Counter(static_cast<double>(batches) / 1000.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  embed.stop();
}
BENCHMARK(BM_EmbeddingPassPerBatch)->Unit(benchmark::kMillisecond)->Iterations(10);

// `chunks` chunks of 768 dimensions (the vectors of nomic-embed-text-v1.5), four per file.
Store& vector_store(int chunks) {
  static std::map<int, std::unique_ptr<Store>> stores;
  auto& s = stores[chunks];
  if (!s) {
    s = std::make_unique<Store>();
    testing::generate_files(s->dir / "quorel.db", s->key, "/vec", chunks / 4, 2000, 4, 768);
  }
  return *s;
}

long rss_kib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  return 0;
}

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// One keystroke of the search popup on the hybrid path, the query's vector given: the
// full-text candidates, every embedded chunk held compared, the fusion, the first page. The
// store is opened again as at a start and its vectors read in the background: a keystroke
// while that load goes on (during_load_ms, with the chunks it compared), the load's own
// length (load_s), a keystroke after 5 s without any (first_after_idle_ms), then the timed
// keystrokes. The memory the vectors hold, and the resident growth over the load (after a
// full-text search of the same words, so that the store's page cache counts on both sides).
void BM_SearchKeystrokeHybrid(benchmark::State& state) {
  const int chunks = static_cast<int>(state.range(0));
  auto& s = vector_store(chunks);
  auto opened = Db::open(s.dir / "quorel.db", s.dir / ".db-key");
  if (!opened) return state.SkipWithError(opened.error().c_str());
  Db& db = **opened;
  std::mt19937 rng(3);
  std::normal_distribution<float> gauss;
  std::vector<float> q(768);
  for (auto& x : q) x = gauss(rng);
  auto keystroke = [&]() -> bool {
    auto candidates = db.search_file_candidates("projet budget", 24, 0, "all", std::nullopt);
    if (!candidates) return false;
    auto vector_hits = db.vector_file_hits(q, SearchStore::fused_vector_hits, std::nullopt);
    if (!vector_hits) return false;
    auto page = db.fuse_file_hits(std::move(*candidates), "projet budget", std::move(*vector_hits), 24, 0, "all");
    benchmark::DoNotOptimize(page);
    return page.has_value();
  };
  (void)db.search_sources("projet budget", 24, 0, "all", std::nullopt);
  const long before_kib = rss_kib();
  const auto load_start = std::chrono::steady_clock::now();
  db.load_vectors();
  const auto t0 = std::chrono::steady_clock::now();
  if (!keystroke()) return state.SkipWithError("search failed");
  const double during_load_ms = ms_since(t0);
  const double compared_during_load = static_cast<double>(db.held_vectors());
  while (db.held_vectors() < static_cast<std::size_t>(chunks)) {
    if (ms_since(load_start) > 600000) return state.SkipWithError("vectors not loaded");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const double load_s = ms_since(load_start) / 1000.0;
  const long loaded_kib = rss_kib();
  std::this_thread::sleep_for(std::chrono::seconds(5));
  const auto t1 = std::chrono::steady_clock::now();
  if (!keystroke()) return state.SkipWithError("search failed");
  const double first_after_idle_ms = ms_since(t1);
  for (auto _ : state)
    if (!keystroke()) return state.SkipWithError("search failed");
  state.counters["during_load_ms"] = during_load_ms;
  state.counters["compared_during_load"] = compared_during_load;
  state.counters["load_s"] = load_s;
  state.counters["first_after_idle_ms"] = first_after_idle_ms;
  state.counters["chunks_compared"] = static_cast<double>(db.held_vectors());
  state.counters["held_MiB"] = static_cast<double>(db.held_vector_bytes()) / (1024.0 * 1024.0);
  state.counters["rss_growth_MiB"] = static_cast<double>(loaded_kib - before_kib) / 1024.0;
}
BENCHMARK(BM_SearchKeystrokeHybrid)->Arg(8000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
}  // namespace quorel
