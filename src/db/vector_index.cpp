#include "db/vector_index.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "db/sqlite.hpp"
#include "db/vectors.hpp"
#include "platform/platform.hpp"

namespace quorel::db {
namespace {

// More rows written than this between two searches: loading again costs less than rereading.
constexpr std::size_t kMostChanges = 20000;
// Rows read between two looks at the clock.
constexpr std::uint32_t kRowsPerLook = 64;

constexpr const char* kChunkColumns =
    "SELECT c.rowid, c.embedding, s.rowid, s.root_id FROM source_chunks c JOIN source_files s ON s.id = c.ref_id ";

// Eight running sums, so that the compiler can keep them in vector registers; with at most
// eight components the sum is the one taken in index order.
float dot(const float* a, const float* b, std::size_t n) {
  float lanes[8] = {};
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8)
    for (std::size_t k = 0; k < 8; ++k) lanes[k] += a[i + k] * b[i + k];
  for (std::size_t k = 0; i + k < n; ++k) lanes[k] += a[i + k] * b[i + k];
  float sum = 0;
  for (float lane : lanes) sum += lane;
  return sum;
}

// The length of a vector as the search always took it: squares summed in index order.
float norm(const float* v, std::size_t n) {
  float squares = 0;
  for (std::size_t i = 0; i < n; ++i) squares += v[i] * v[i];
  return std::sqrt(squares);
}

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

VectorIndex::VectorIndex(std::chrono::milliseconds idle) : idle_ms_(idle.count()) {}

VectorIndex::~VectorIndex() {
  {
    std::lock_guard lock(timer_);
    stop_ = true;
  }
  wake_.notify_all();
  if (timer_thread_.joinable()) timer_thread_.join();
}

void VectorIndex::note_write(std::string_view table, std::int64_t rowid) {
  const bool chunk = table == "source_chunks";
  if (!chunk && table != "source_files") return;
  std::lock_guard lock(changes_);
  if (!noting_) return;
  if (!chunk) {
    files_written_ = true;
  } else if (!too_many_) {
    changed_.push_back(rowid);
    if (changed_.size() > kMostChanges) {
      too_many_ = true;
      changed_ = {};
    }
  }
}

void VectorIndex::forget() {
  std::lock_guard lock(data_);
  clear();
}

void VectorIndex::clear() {
  {
    std::lock_guard lock(changes_);
    noting_ = too_many_ = files_written_ = false;
    changed_ = {};
  }
  state_ = State::empty;
  loaded_up_to_ = 0;
  blocks_ = {};
  where_ = {};
  file_rowids_ = {};
  file_roots_ = {};
  file_slots_ = {};
  root_ids_ = {};
  root_slots_ = {};
}

std::size_t VectorIndex::held_chunks() {
  std::lock_guard lock(data_);
  return where_.size();
}

void VectorIndex::touch() {
  last_use_.store(now_ms(), std::memory_order_relaxed);
  if (timer_thread_.joinable()) return;
  timer_thread_ = std::thread([this] { drop_when_idle(); });
}

void VectorIndex::drop_when_idle() {
  std::unique_lock lock(timer_);
  while (!stop_) {
    const std::int64_t idle = idle_ms_.load(std::memory_order_relaxed);
    wake_.wait_for(lock, std::chrono::milliseconds(idle / 4 + 1));
    if (stop_ || now_ms() - last_use_.load(std::memory_order_relaxed) < idle) continue;
    std::lock_guard data(data_);
    if (state_ == State::empty) continue;
    clear();
    platform::return_freed_memory();
  }
}

std::uint32_t VectorIndex::root_slot(std::string_view root_id) {
  auto [it, fresh] = root_slots_.try_emplace(std::string(root_id), static_cast<std::uint32_t>(root_ids_.size()));
  if (fresh) root_ids_.emplace_back(root_id);
  return it->second;
}

void VectorIndex::add(std::int64_t rowid, std::string_view blob, std::int64_t file_rowid, std::string_view root_id) {
  if (blob.empty() || blob.size() % 4 != 0) return;
  const std::size_t dim = blob.size() / 4;
  Block& block = blocks_[dim];
  const std::size_t at = block.values.size();
  block.values.resize(at + dim);
  unpack_f32_to(blob, block.values.data() + at);
  const float length = norm(block.values.data() + at, dim);
  // An all-zero or non-finite vector is never similar to anything.
  if (!(length > 0) || !std::isfinite(length)) {
    block.values.resize(at);
    return;
  }
  auto [file, fresh] = file_slots_.try_emplace(file_rowid, static_cast<std::uint32_t>(file_rowids_.size()));
  if (fresh) {
    file_rowids_.push_back(file_rowid);
    file_roots_.push_back(root_slot(root_id));
  }
  where_[rowid] = Where{dim, block.rowids.size()};
  block.rowids.push_back(rowid);
  block.files.push_back(file->second);
  block.norms.push_back(length);
}

void VectorIndex::remove(std::int64_t rowid) {
  auto found = where_.find(rowid);
  if (found == where_.end()) return;
  const auto [dim, slot] = found->second;
  where_.erase(found);
  Block& block = blocks_[dim];
  const std::size_t last = block.rowids.size() - 1;
  if (slot != last) {
    block.rowids[slot] = block.rowids[last];
    block.files[slot] = block.files[last];
    block.norms[slot] = block.norms[last];
    std::copy_n(block.values.begin() + static_cast<std::ptrdiff_t>(last * dim), dim,
                block.values.begin() + static_cast<std::ptrdiff_t>(slot * dim));
    where_[block.rowids[slot]].slot = slot;
  }
  block.rowids.pop_back();
  block.files.pop_back();
  block.norms.pop_back();
  block.values.resize(last * dim);
}

Status VectorIndex::reread(sqlite3* conn, const std::vector<std::int64_t>& rowids) {
  auto stmt = Stmt::prepare(conn, std::string(kChunkColumns) +
                                      "WHERE c.rowid = ?1 AND c.kind = 'file' AND c.embedding IS NOT NULL");
  if (!stmt) return fail(stmt.error());
  for (std::int64_t rowid : rowids) {
    remove(rowid);
    stmt->reset();
    stmt->bind(1, rowid);
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (*row) add(rowid, stmt->blob(1), stmt->i64(2), stmt->view(3));
  }
  return {};
}

// A rescan may move a file to another folder (a nested root): its chunks follow it.
Status VectorIndex::reread_file_roots(sqlite3* conn) {
  auto stmt = Stmt::prepare(conn, "SELECT rowid, root_id FROM source_files");
  if (!stmt) return fail(stmt.error());
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) return {};
    if (auto file = file_slots_.find(stmt->i64(0)); file != file_slots_.end())
      file_roots_[file->second] = root_slot(stmt->view(1));
  }
}

Result<VectorIndex::Reading> VectorIndex::refresh_step(sqlite3* conn, std::chrono::microseconds budget) {
  std::lock_guard lock(data_);
  touch();
  auto start_loading = [&] {
    clear();
    std::lock_guard noting(changes_);
    noting_ = true;
    state_ = State::loading;
    loaded_up_to_ = std::numeric_limits<std::int64_t>::min();
  };
  if (state_ == State::empty) start_loading();
  if (state_ == State::loading) {
    auto stmt = Stmt::prepare(conn, std::string(kChunkColumns) +
                                        "WHERE c.rowid > ?1 AND c.kind = 'file' AND c.embedding IS NOT NULL "
                                        "ORDER BY c.rowid");
    if (!stmt) return fail(stmt.error());
    stmt->bind(1, loaded_up_to_);
    const auto started = std::chrono::steady_clock::now();
    for (std::uint32_t n = 1;; ++n) {
      auto row = stmt->step();
      if (!row) return fail(row.error());
      if (!*row) break;
      loaded_up_to_ = stmt->i64(0);
      add(loaded_up_to_, stmt->blob(1), stmt->i64(2), stmt->view(3));
      if (n % kRowsPerLook == 0 && std::chrono::steady_clock::now() - started > budget) return Reading::going_on;
    }
    state_ = State::loaded;
  }
  std::vector<std::int64_t> changed;
  bool too_many = false, files_written = false;
  {
    std::lock_guard noted(changes_);
    changed.swap(changed_);
    std::swap(too_many, too_many_);
    std::swap(files_written, files_written_);
  }
  if (too_many) {
    start_loading();
    return Reading::going_on;
  }
  std::sort(changed.begin(), changed.end());
  changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
  if (auto s = reread(conn, changed); !s) return fail(s.error());
  if (files_written)
    if (auto s = reread_file_roots(conn); !s) return fail(s.error());
  return Reading::ready;
}

std::vector<VectorIndex::FileBest> VectorIndex::best_files(const std::vector<float>& query,
                                                           const std::vector<std::string>& root_ids, float floor,
                                                           std::size_t limit) {
  std::lock_guard lock(data_);
  touch();
  auto found = blocks_.find(query.size());
  if (query.empty() || found == blocks_.end()) return {};
  const float query_length = norm(query.data(), query.size());
  if (!(query_length > 0) || !std::isfinite(query_length)) return {};
  std::vector<char> allowed(root_ids_.size(), 0);
  for (const auto& id : root_ids)
    if (auto slot = root_slots_.find(id); slot != root_slots_.end()) allowed[slot->second] = 1;

  const Block& block = found->second;
  const std::size_t dim = query.size();
  constexpr float kNone = -std::numeric_limits<float>::infinity();
  std::vector<float> best(file_rowids_.size(), kNone);
  std::vector<std::int64_t> best_chunk(file_rowids_.size(), 0);
  for (std::size_t slot = 0; slot < block.rowids.size(); ++slot) {
    const std::uint32_t file = block.files[slot];
    if (!allowed[file_roots_[file]]) continue;
    const float similarity = dot(query.data(), block.values.data() + slot * dim, dim) / (query_length * block.norms[slot]);
    if (!(similarity >= floor) || !std::isfinite(similarity)) continue;
    if (similarity > best[file] || (similarity == best[file] && block.rowids[slot] < best_chunk[file])) {
      best[file] = similarity;
      best_chunk[file] = block.rowids[slot];
    }
  }
  std::vector<FileBest> out;
  for (std::size_t file = 0; file < best.size(); ++file)
    if (best[file] != kNone) out.push_back(FileBest{file_rowids_[file], best_chunk[file], best[file]});
  std::sort(out.begin(), out.end(), [](const FileBest& a, const FileBest& b) {
    return a.similarity != b.similarity ? a.similarity > b.similarity : a.file_rowid < b.file_rowid;
  });
  if (out.size() > limit) out.resize(limit);
  return out;
}

}  // namespace quorel::db
