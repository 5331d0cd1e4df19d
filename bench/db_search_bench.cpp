// Store reads on generated data: full-text pages, vector hits, indexed listing, statistics.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <random>

#include "db/open_steps.hpp"
#include "db/orphan_chunks.hpp"
#include "db/sqlite.hpp"
#include "support/db_bench_data.hpp"
#include "support/db_fixture.hpp"

namespace quorel {
namespace {

using Store = testing::OwnStore;

// 50,000 files of about 8 KB and 100,000 messages of about 1 KB over three years.
// Function-local statics: destroyed at exit, so the generated folders are removed.
Store& text_store() {
  static Store s;
  static bool filled = [] {
    testing::generate_files(s.dir / "quorel.db", s.key, "/home/u", 50000, 8000, 0, 0);
    testing::generate_chats(s.dir / "quorel.db", s.key, 1000, 100, 1000, false, 3 * 365);
    return true;
  }();
  (void)filled;
  return s;
}

// 8,000 chunks of 768 dimensions.
Store& vector_store() {
  static Store s;
  static bool filled = [] {
    testing::generate_files(s.dir / "quorel.db", s.key, "/vec", 2000, 2000, 4, 768);
    // Written through another connection: read as after a start.
    s.db->load_vectors();
    return s.db->wait_for_vectors().has_value();
  }();
  (void)filled;
  return s;
}

void BM_FullTextPageTwoWords(benchmark::State& state) {
  auto& s = text_store();
  std::size_t hits = 0, total = 0;
  for (auto _ : state) {
    auto page = s.db->search_sources("bakodi relumo", 20, 0, "all", std::nullopt);
    if (!page) state.SkipWithError(page.error().c_str());
    hits = page->hits.size();
    total = page->total;
  }
  state.counters["hits"] = static_cast<double>(hits);
  state.counters["total"] = static_cast<double>(total);
}
BENCHMARK(BM_FullTextPageTwoWords)->Unit(benchmark::kMillisecond);

void BM_FullTextPageCommonWords(benchmark::State& state) {
  auto& s = text_store();
  std::size_t total = 0;
  for (auto _ : state) {
    auto page = s.db->search_sources("projet budget", 20, 0, "all", std::nullopt);
    if (!page) state.SkipWithError(page.error().c_str());
    total = page->total;
  }
  state.counters["total"] = static_cast<double>(total);
}
BENCHMARK(BM_FullTextPageCommonWords)->Unit(benchmark::kMillisecond);

// A word nearly every file and message holds, as the search popup sends it while the user
// types (and two such words); beside it a probe that keeps asking the store for one setting
// (as a streaming reply saves its text) records the longest it had to wait for the lock: a
// wait counts when it began while the search ran, however late it ended.
void BM_FullTextCommonWordLockHold(benchmark::State& state, const char* query) {
  auto& s = text_store();
  std::atomic<bool> searching{false}, done{false};
  std::atomic<std::int64_t> longest_wait_us{0};
  std::thread probe([&] {
    while (!done) {
      bool during = searching;
      auto t0 = std::chrono::steady_clock::now();
      (void)s.db->get_setting("probe");
      auto waited = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
      if (during && waited > longest_wait_us) longest_wait_us = waited;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  std::size_t total = 0;
  for (auto _ : state) {
    searching = true;
    auto page = s.db->search_sources(query, 24, 0, "all", std::nullopt);
    searching = false;
    if (!page) state.SkipWithError(page.error().c_str());
    total = page->total;
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the probe's last wait ends
    state.ResumeTiming();
  }
  done = true;
  probe.join();
  state.counters["total"] = static_cast<double>(total);
  state.counters["longest_lock_wait_ms"] = static_cast<double>(longest_wait_us.load()) / 1000.0;
}
BENCHMARK_CAPTURE(BM_FullTextCommonWordLockHold, one_word, "projet")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FullTextCommonWordLockHold, two_words, "projet budget")->Unit(benchmark::kMillisecond);

void BM_ListIndexedFilesUnderPrefix(benchmark::State& state) {
  auto& s = text_store();
  std::size_t total = 0;
  for (auto _ : state) {
    auto page = s.db->list_indexed_files(std::nullopt, std::string("/home/u/Downloads"), std::nullopt, 40);
    if (!page) state.SkipWithError(page.error().c_str());
    total = page->total;
  }
  state.counters["total"] = static_cast<double>(total);
}
BENCHMARK(BM_ListIndexedFilesUnderPrefix)->Unit(benchmark::kMillisecond);

void BM_ListIndexedFilesByFolderName(benchmark::State& state) {
  auto& s = text_store();
  for (auto _ : state) {
    auto page = s.db->list_indexed_files(std::nullopt, std::nullopt, std::vector<std::string>{"Téléchargements"}, 40);
    if (!page) state.SkipWithError(page.error().c_str());
  }
}
BENCHMARK(BM_ListIndexedFilesByFolderName)->Unit(benchmark::kMillisecond);

void BM_UsageStatsAll(benchmark::State& state) {
  auto& s = text_store();
  for (auto _ : state) {
    auto stats = s.db->get_usage_stats("all", std::nullopt, std::nullopt);
    if (!stats || stats->messages != 100000) state.SkipWithError("wrong stats");
  }
}
BENCHMARK(BM_UsageStatsAll)->Unit(benchmark::kMillisecond);

void BM_VectorFileHits8000x768(benchmark::State& state) {
  auto& s = vector_store();
  std::mt19937 rng(3);
  std::normal_distribution<float> gauss;
  std::vector<float> q(768);
  for (auto& x : q) x = gauss(rng);
  for (auto _ : state) {
    auto hits = s.db->vector_file_hits(q, 40, std::nullopt);
    if (!hits) state.SkipWithError(hits.error().c_str());
    benchmark::DoNotOptimize(hits);
  }
}
BENCHMARK(BM_VectorFileHits8000x768)->Unit(benchmark::kMillisecond);

// The one-time orphan-chunk sweep of a store from an earlier version, over 200,000 chunks of
// 50,000 files, none orphaned; every later open only reads the store's mark.
void BM_OrphanChunkSweep200000Chunks(benchmark::State& state) {
  static Store s;
  static bool filled = [] {
    testing::generate_files(s.dir / "quorel.db", s.key, "/chunks", 50000, 200, 4, 0);
    return true;
  }();
  (void)filled;
  auto conn = db::open_with_key(s.dir / "quorel.db", s.key);
  if (!conn) return state.SkipWithError(conn.error().text.c_str());
  for (auto _ : state) {
    state.PauseTiming();
    (void)db::exec(*conn, "PRAGMA user_version = 1");
    state.ResumeTiming();
    if (auto swept = db::remove_orphan_chunks(*conn); !swept) state.SkipWithError(swept.error().c_str());
  }
  sqlite3_close(*conn);
}
BENCHMARK(BM_OrphanChunkSweep200000Chunks)->Unit(benchmark::kMillisecond);

// The first search after start: nothing decrypted in the page cache yet, no vector held; the
// search does not wait for the background to read them.
void BM_VectorFileHitsFirstCall(benchmark::State& state) {
  auto& s = vector_store();
  std::vector<float> q(768, 0.5f);
  for (auto _ : state) {
    state.PauseTiming();
    auto fresh = Db::open(s.dir / "quorel.db", s.dir / ".db-key");
    state.ResumeTiming();
    auto hits = (*fresh)->vector_file_hits(q, 40, std::nullopt);
    if (!hits) state.SkipWithError(hits.error().c_str());
  }
}
BENCHMARK(BM_VectorFileHitsFirstCall)->Unit(benchmark::kMillisecond)->Iterations(5);

// The user's first search 10 s after start-up, with the background load the app starts once
// the store is open, beside repeat calls on the same connection.
void BM_VectorFileHitsTenSecondsAfterStartUp(benchmark::State& state) {
  auto& s = vector_store();
  std::vector<float> q(768, 0.5f);
  double first_ms = 0, repeat_ms = 0, longest_wait_ms = 0;
  std::size_t held = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::shared_ptr<Db> fresh = std::move(*Db::open(s.dir / "quorel.db", s.dir / ".db-key"));
    fresh->load_vectors();
    // Meanwhile a probe asks the store for a setting every millisecond, as the page's calls would.
    std::atomic<bool> done{false};
    std::thread probe([&] {
      while (!done) {
        auto t = std::chrono::steady_clock::now();
        (void)fresh->get_setting("probe");
        auto waited = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
        longest_wait_ms = std::max(longest_wait_ms, waited);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    std::this_thread::sleep_for(std::chrono::seconds(10));
    (void)fresh->wait_for_vectors();
    held = fresh->held_vectors();
    done = true;
    probe.join();
    state.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    auto hits = fresh->vector_file_hits(q, 40, std::nullopt);
    first_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (!hits) state.SkipWithError(hits.error().c_str());
    state.PauseTiming();
    auto t1 = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i) (void)fresh->vector_file_hits(q, 40, std::nullopt);
    repeat_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t1).count() / 5;
    state.ResumeTiming();
  }
  state.counters["first_ms"] = first_ms;
  state.counters["repeat_ms"] = repeat_ms;
  state.counters["first_over_repeat"] = first_ms / repeat_ms;
  state.counters["vectors_held"] = static_cast<double>(held);
  state.counters["longest_store_wait_ms"] = longest_wait_ms;
}
BENCHMARK(BM_VectorFileHitsTenSecondsAfterStartUp)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace quorel
