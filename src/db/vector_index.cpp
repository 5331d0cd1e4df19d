/*
 * Holds coded vectors in one block per vector length, fills them from the store in bounded steps
 * and answers searches from them. Rows queued by note_write are read again by refresh_step once
 * the load is done, either on the background thread or in a search through catch_up. From the held
 * codes, candidates bounds each similarity and hands on the chunks that may still win. Where both
 * are needed, changes_ is taken inside data_; work_ is held with neither.
 */
#include "db/vector_index.hpp"

#include <algorithm>
#include <cmath>
#include <format>
#include <limits>
#include <utility>

#include "db/sqlite.hpp"
#include "db/vector_codes.hpp"
#include "db/vectors.hpp"
#include "util/log.hpp"

namespace quorel::db {
namespace {

// More rows written than this before the background reads them again: loading again costs less.
constexpr std::size_t kMostChanges = 100000;
// Rows read between two looks at the clock.
constexpr std::size_t kRowsPerLook = 64;
// A background step holds the store lock about this long, then gives it back for a moment,
// so that a reply saving its text or a search never waits long behind it.
constexpr auto kStepTime = std::chrono::milliseconds(8);
constexpr auto kStepPause = std::chrono::milliseconds(1);
// Writes come in runs (a pass stores its vectors one by one): gathered before they are read.
constexpr auto kGather = std::chrono::milliseconds(50);

// Callers add their own WHERE and read the columns by position, the blob at 1. The inner join
// leaves out a chunk whose file row is gone.
constexpr const char* kChunkColumns =
    "SELECT c.rowid, c.embedding, s.rowid, s.root_id FROM source_chunks c JOIN source_files s ON s.id = c.ref_id ";

}  // namespace

VectorIndex::VectorIndex(StoreAccess access) : access_(std::move(access)) {}

VectorIndex::~VectorIndex() { stop(); }

// The flag is set under work_ so that a thread about to sleep cannot miss it. The join comes after
// work_ is released, because run needs that mutex to wake. A second call finds nothing to join.
void VectorIndex::stop() {
  {
    std::lock_guard lock(work_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void VectorIndex::want_work(std::chrono::milliseconds after) {
  std::lock_guard lock(work_);
  if (stop_) return;
  wanted_ = true;
  delay_ = std::max(delay_, after);
  if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  wake_.notify_all();
}

void VectorIndex::run() {
  std::unique_lock lock(work_);
  for (;;) {
    wake_.wait(lock, [&] { return stop_ || wanted_; });
    // This wait ends early only for stop_, so further writes join the same round: no delay gives
    // 50 ms, a delay of 2000 ms stays 2000.
    if (wake_.wait_for(lock, std::max<std::chrono::milliseconds>(kGather, std::exchange(delay_, {})),
                       [&] { return stop_; }))
      return;
    // Cleared before reading, so that a write arriving during the steps sets it again and brings
    // another round.
    wanted_ = false;
    // work_ must be free while access_ waits for the store lock: a writer holding that lock calls
    // note_write, which takes work_, and the two would block each other.
    lock.unlock();
    Result<Reading> step = Reading::going_on;
    bool usable = true;
    while (usable && step && *step == Reading::going_on) {
      usable = access_([&](sqlite3* conn) { step = refresh_step(conn, Budget{kMostChanges, kStepTime}); });
      std::unique_lock pause(work_);
      if (wake_.wait_for(pause, kStepPause, [&] { return stop_; })) return;
    }
    // A search reading on meets the same failure and answers it.
    if (!step) log::warn(std::format("recherche par le sens: vecteurs non lus ({})", step.error()));
    lock.lock();
    if (!usable) return;
  }
}

// Keeps only the rowid, since SQLite does not let an update hook use its own connection. File
// writes need just a flag, because reread_file_roots goes through the whole table.
void VectorIndex::note_write(std::string_view table, std::int64_t rowid) {
  const bool chunk = table == "source_chunks";
  if (!chunk && table != "source_files") return;
  {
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
  want_work();
}

void VectorIndex::reload(std::chrono::milliseconds after) {
  {
    std::lock_guard lock(data_);
    clear();
  }
  want_work(after);
}

// The caller holds data_. The tables are emptied together because they point into each other by
// slot number.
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

std::size_t VectorIndex::held_bytes() {
  std::lock_guard lock(data_);
  std::size_t bytes = 0;
  for (const auto& [dim, b] : blocks_)
    bytes += b.rowids.capacity() * sizeof(std::int64_t) + b.files.capacity() * sizeof(std::uint32_t) +
             (b.unit_scales.capacity() + b.rel_errors.capacity()) * sizeof(float) + b.codes.capacity();
  // A node of the hash map: its key and value, the next pointer, the bucket.
  bytes += where_.size() * (sizeof(std::pair<const std::int64_t, Where>) + 2 * sizeof(void*));
  bytes += file_rowids_.capacity() * (sizeof(std::int64_t) + sizeof(std::uint32_t));
  bytes += file_slots_.size() * (sizeof(std::pair<const std::int64_t, std::uint32_t>) + 2 * sizeof(void*));
  return bytes;
}

std::uint32_t VectorIndex::root_slot(std::string_view root_id) {
  auto [it, fresh] = root_slots_.try_emplace(std::string(root_id), static_cast<std::uint32_t>(root_ids_.size()));
  if (fresh) root_ids_.emplace_back(root_id);
  return it->second;
}

// The rowid must not be held already, or its old slot would stay behind with no entry in where_.
// The load starts from an empty index, and reread removes first.
void VectorIndex::add(std::int64_t rowid, std::string_view blob, std::int64_t file_rowid, std::string_view root_id) {
  if (blob.empty() || blob.size() % 4 != 0) return;
  const std::size_t dim = blob.size() / 4;
  thread_local std::vector<float> values;
  values.resize(dim);
  unpack_f32_to(blob, values.data());
  Block& block = blocks_[dim];
  const std::size_t at = block.codes.size();
  block.codes.resize(at + dim);
  Coded coded{};
  // An all-zero or non-finite vector is never similar to anything.
  if (!encode(values.data(), dim, block.codes.data() + at, coded)) {
    // The block's other arrays have not grown yet, so the room for the codes is given back: slot i
    // must find its codes at i * dim.
    block.codes.resize(at);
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
  block.unit_scales.push_back(coded.scale / coded.length);
  block.rel_errors.push_back(coded.residual / coded.length);
}

// Keeps the block free of holes by moving its last slot into the freed one: removing slot 1 of 5
// puts slot 4 at 1. Slot order therefore means nothing.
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
    block.unit_scales[slot] = block.unit_scales[last];
    block.rel_errors[slot] = block.rel_errors[last];
    std::copy_n(block.codes.begin() + static_cast<std::ptrdiff_t>(last * dim), dim,
                block.codes.begin() + static_cast<std::ptrdiff_t>(slot * dim));
    where_[block.rowids[slot]].slot = slot;
  }
  block.rowids.pop_back();
  block.files.pop_back();
  block.unit_scales.pop_back();
  block.rel_errors.pop_back();
  block.codes.resize(last * dim);
}

Status VectorIndex::reread(sqlite3* conn, const std::vector<std::int64_t>& rowids) {
  auto stmt = Stmt::prepare(conn, std::string(kChunkColumns) +
                                      "WHERE c.rowid = ?1 AND c.kind = 'file' AND c.embedding IS NOT NULL");
  if (!stmt) return fail(stmt.error());
  for (std::int64_t rowid : rowids) {
    // Removed whether or not the row is still there, so a deleted chunk, or one whose embedding is
    // now null, simply drops out.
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
    // Chunks reach their root through the file's slot, so this one write moves all the chunks of a
    // file.
    if (auto file = file_slots_.find(stmt->i64(0)); file != file_slots_.end())
      file_roots_[file->second] = root_slot(stmt->view(1));
  }
}

// Goes from empty through loading to loaded, and reads the noted rows only after the load. A row
// written meanwhile may thus be read twice, which does no harm, as reread replaces what is held.
Result<VectorIndex::Reading> VectorIndex::refresh_step(sqlite3* conn, Budget budget) {
  std::lock_guard lock(data_);
  auto start_loading = [&] {
    clear();
    std::lock_guard noting(changes_);
    // clear has just switched noting off. It must be on before the first row is read, or a write
    // behind the load's position would be missed.
    noting_ = true;
    state_ = State::loading;
    loaded_up_to_ = std::numeric_limits<std::int64_t>::min();
  };
  if (state_ == State::empty) start_loading();
  const auto started = std::chrono::steady_clock::now();
  std::size_t rows = 0;
  auto spent = [&] {
    // Asked after a row is read, so a loading step gets at least one row further. The clock is
    // looked at on rows 64, 128 and so on.
    return rows >= budget.rows || (rows % kRowsPerLook == 0 && std::chrono::steady_clock::now() - started > budget.time);
  };
  if (state_ == State::loading) {
    auto stmt = Stmt::prepare(conn, std::string(kChunkColumns) +
                                        "WHERE c.rowid > ?1 AND c.kind = 'file' AND c.embedding IS NOT NULL "
                                        "ORDER BY c.rowid");
    if (!stmt) return fail(stmt.error());
    stmt->bind(1, loaded_up_to_);
    for (;;) {
      auto row = stmt->step();
      if (!row) return fail(row.error());
      if (!*row) break;
      // Moved on even when add refuses the vector, so the next step does not meet it again. That
      // step prepares its query anew from here.
      loaded_up_to_ = stmt->i64(0);
      add(loaded_up_to_, stmt->blob(1), stmt->i64(2), stmt->view(3));
      ++rows;
      if (spent()) return Reading::going_on;
    }
    state_ = State::loaded;
    // Grown by doubling while loading: what is held stays, the spare room goes back.
    for (auto& [dim, block] : blocks_) {
      block.rowids.shrink_to_fit();
      block.files.shrink_to_fit();
      block.unit_scales.shrink_to_fit();
      block.rel_errors.shrink_to_fit();
      block.codes.shrink_to_fit();
    }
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
    // The list of changed rows was dropped when it grew too long, so only a full load can bring
    // the index in line.
    start_loading();
    return Reading::going_on;
  }
  std::sort(changed.begin(), changed.end());
  changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
  // What this step cannot read waits for the next one, the file roots with it.
  const std::size_t room = budget.rows > rows ? budget.rows - rows : 0;
  // With a budget of 256 rows, none spent on loading, and 300 changed rows, 256 are read now and
  // 44 go back on the list.
  if (changed.size() > room) {
    std::lock_guard noted(changes_);
    changed_.insert(changed_.end(), changed.begin() + static_cast<std::ptrdiff_t>(room), changed.end());
    files_written_ = files_written_ || files_written;
    changed.resize(room);
    files_written = false;
  }
  if (auto s = reread(conn, changed); !s) return fail(s.error());
  if (files_written)
    if (auto s = reread_file_roots(conn); !s) return fail(s.error());
  std::lock_guard noted(changes_);
  return changed_.empty() && !files_written_ && !too_many_ ? Reading::ready : Reading::going_on;
}

Status VectorIndex::catch_up(sqlite3* conn, std::size_t rows) {
  auto step = refresh_step(conn, Budget{rows, std::chrono::microseconds::max()});
  if (!step) return fail(step.error());
  if (*step == Reading::going_on) want_work();
  return {};
}

std::vector<VectorIndex::Candidate> VectorIndex::candidates(const std::vector<float>& query,
                                                            const std::vector<std::string>& root_ids, float floor,
                                                            std::size_t limit) {
  std::lock_guard lock(data_);
  auto found = blocks_.find(query.size());
  if (query.empty() || found == blocks_.end()) return {};
  const std::size_t dim = query.size();
  std::vector<std::int8_t> query_codes(dim);
  Coded q{};
  if (!encode(query.data(), dim, query_codes.data(), q)) return {};
  // |q - q̂| / |q|, and |q̂| / |q| at most 1 plus that.
  const float query_error = q.residual / q.length;
  const float query_unit = q.scale / q.length;
  // Root ids become flags by slot, so the loop below compares no strings. A root without a slot
  // has no chunk held and is passed over.
  std::vector<char> allowed(root_ids_.size(), 0);
  for (const auto& id : root_ids)
    if (auto slot = root_slots_.find(id); slot != root_slots_.end()) allowed[slot->second] = 1;

  const Block& block = found->second;
  constexpr float kNone = -std::numeric_limits<float>::infinity();
  // The least each file's best chunk is sure to reach.
  std::vector<float> lower(file_rowids_.size(), kNone);
  std::vector<Candidate> out;
  for (std::size_t slot = 0; slot < block.rowids.size(); ++slot) {
    const std::uint32_t file = block.files[slot];
    if (!allowed[file_roots_[file]]) continue;
    const float coded = query_unit * block.unit_scales[slot] *
                        static_cast<float>(code_dot(query_codes.data(), block.codes.data() + slot * dim, dim));
    // Take (3, 4) as both query and chunk: codes (95, 127) at scale 4/127 give a coded cosine of
    // 0.9981, where the exact one is 1. Both relative errors are about 0.0016, so the bound is
    // about 0.0042, and the range from 0.994 to 1.002 holds the exact value.
    const float error = query_error + (1.0f + query_error) * block.rel_errors[slot] + kRoundingSlack;
    // Written as a negation so that a NaN is dropped too.
    if (!(coded + error >= floor)) continue;
    lower[file] = std::max(lower[file], coded - error);
    out.push_back(Candidate{block.rowids[slot], file, coded + error});
  }
  // `limit` files are sure to reach the limit-th best lower bound: a chunk that cannot reach it
  // is no file's best among them.
  std::vector<float> bounds;
  for (float l : lower)
    if (l != kNone) bounds.push_back(l);
  float threshold = floor;
  // With limit 2 and lower bounds 0.80, 0.75 and 0.60, the threshold is 0.75: a chunk that reaches
  // at most 0.74 goes, one that may reach 0.76 stays. With fewer files than the limit, the floor
  // remains the threshold.
  if (limit > 0 && bounds.size() >= limit) {
    std::nth_element(bounds.begin(), bounds.begin() + static_cast<std::ptrdiff_t>(limit - 1), bounds.end(),
                     std::greater<float>());
    threshold = std::max(threshold, bounds[limit - 1]);
  }
  std::erase_if(out, [&](const Candidate& c) { return c.upper < threshold; });
  // Until here the field carried the file's slot, which indexes lower, and not its rowid.
  for (auto& c : out) c.file_rowid = file_rowids_[static_cast<std::size_t>(c.file_rowid)];
  // rescore stops at the first bound that is too low, so it depends on this order.
  std::sort(out.begin(), out.end(), [](const Candidate& a, const Candidate& b) { return a.upper > b.upper; });
  return out;
}

}  // namespace quorel::db
