#include "db/warm.hpp"

#include <utility>

#include "db/lock.hpp"
#include "db/sqlite.hpp"

namespace quorel {
namespace {

// Rows per batch (about 200 KB of pages): a millisecond or two under the lock, so no other
// call waits for long.
constexpr int kWarmBatch = 64;
// About half the page cache (64 MB): reading further would only evict what was read.
constexpr std::size_t kWarmLimit = 8000;

}  // namespace

Result<std::size_t> SearchStore::warm_vector_pages(const std::function<bool()>& keep_going) {
  std::size_t read = 0;
  std::int64_t after = 0;
  while (read < kWarmLimit && keep_going()) {
    QUOREL_DB_LOCK(lock);
    auto stmt = db::Stmt::prepare(lock.conn(),
                                  "SELECT c.rowid, c.embedding, c.text, s.name, s.path, s.root_id "
                                  "FROM source_chunks c JOIN source_files s ON s.id = c.ref_id "
                                  "WHERE c.rowid > ?1 AND c.kind = 'file' AND c.embedding IS NOT NULL "
                                  "ORDER BY c.rowid LIMIT ?2");
    if (!stmt) return fail(stmt.error());
    stmt->bind(1, after).bind(2, kWarmBatch);
    int rows = 0;
    for (;;) {
      auto row = stmt->step();
      if (!row) return fail(row.error());
      if (!*row) break;
      after = stmt->i64(0);
      // Reading each column is what loads its pages, overflow pages included.
      (void)stmt->blob(1);
      (void)stmt->view(2);
      (void)stmt->view(3);
      (void)stmt->view(4);
      ++rows;
    }
    read += static_cast<std::size_t>(rows);
    if (rows < kWarmBatch) break;
  }
  return read;
}

VectorPageWarm::VectorPageWarm(std::shared_ptr<Db> db, Timing timing) {
  thread_ = std::thread([this, db = std::move(db), timing] {
    std::size_t rows = 0;
    if (sleep_unless_stopped(timing.delay)) {
      bool first = true;
      // A failure only means a colder first search: nothing to report.
      auto read = db->warm_vector_pages([&] { return std::exchange(first, false) || sleep_unless_stopped(timing.pause); });
      rows = read.value_or(0);
    }
    std::lock_guard lock(mutex_);
    rows_ = rows;
    ended_ = true;
    changed_.notify_all();
  });
}

VectorPageWarm::~VectorPageWarm() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    changed_.notify_all();
  }
  thread_.join();
}

std::size_t VectorPageWarm::wait() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return ended_; });
  return rows_;
}

bool VectorPageWarm::sleep_unless_stopped(std::chrono::milliseconds d) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, d, [&] { return stop_; });
  return !stop_;
}

}  // namespace quorel
