// Every embedded file chunk's vector, held in memory as 8-bit codes (db/vector_codes.hpp) for
// the life of the store, so that a search compares all of them in one pass without reading and
// decrypting each blob again, for about a quarter of the floats' memory.
//
// The vectors are read in the background, on a thread of the index's own, in short steps that
// each hold the store lock and give it back: after start-up (load), after a wipe, and for the
// rows the connection's update hook notes (a pass's new vectors, a rescan's new chunks). A
// search never waits for that thread: it reads a few rows itself and compares the ones held.
//
// Locks: the store lock, then the index's own data lock; never the other way round. The
// comparison takes only the data lock.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "util/result.hpp"

struct sqlite3;

namespace quorel::db {

class VectorIndex {
 public:
  // Runs `work` with the store lock held; false when the store can no longer be used (closed,
  // poisoned), which ends the background thread.
  using StoreAccess = std::function<bool(const std::function<void(sqlite3*)>& work)>;
  explicit VectorIndex(StoreAccess access);
  ~VectorIndex();
  VectorIndex(const VectorIndex&) = delete;
  VectorIndex& operator=(const VectorIndex&) = delete;

  // Ends the background thread, waiting for its step to end; before the connection closes.
  void stop();

  // The update hook: a row of `table` was written. Under the store lock, by the writer.
  void note_write(std::string_view table, std::int64_t rowid);
  // Reads every vector again in the background, beginning `after` from now (after start-up,
  // after the wipe, after writes the hook could not see). Holds nothing meanwhile for the rows
  // not yet read.
  void reload(std::chrono::milliseconds after = {});

  enum class Reading { ready, going_on };
  struct Budget {
    std::size_t rows;
    std::chrono::microseconds time;
  };
  // Brings the index in line with the store within `budget`: loads on where the last step
  // stopped, then reads again the rows written since. Under the store lock.
  Result<Reading> refresh_step(sqlite3* conn, Budget budget);
  // A search's share of that work: one step of `rows`, the rest left to the background.
  Status catch_up(sqlite3* conn, std::size_t rows);

  struct Candidate {
    std::int64_t chunk_rowid;
    std::int64_t file_rowid;
    float upper;  // the most its exact similarity can be
  };
  // Every chunk held of the given roots that may be its file's best one among the `limit` best
  // files at `floor` or above, by the codes and their error bounds; the highest bound first.
  // Only chunks of the query's length are compared. Needs no store lock.
  std::vector<Candidate> candidates(const std::vector<float>& query, const std::vector<std::string>& root_ids,
                                    float floor, std::size_t limit);

  // The chunks held now, and about the bytes held for them.
  std::size_t held_chunks();
  std::size_t held_bytes();

 private:
  // The chunks of one vector length, slot by slot.
  struct Block {
    std::vector<std::int64_t> rowids;
    std::vector<std::uint32_t> files;  // slots in file_rowids_
    std::vector<float> unit_scales;    // scale / length: a code dot product times this is a cosine
    std::vector<float> rel_errors;     // residual / length
    std::vector<std::int8_t> codes;    // dim codes per slot
  };
  struct Where {
    std::size_t dim;
    std::size_t slot;
  };
  enum class State { empty, loading, loaded };

  void clear();
  void add(std::int64_t rowid, std::string_view blob, std::int64_t file_rowid, std::string_view root_id);
  void remove(std::int64_t rowid);
  Status reread(sqlite3* conn, const std::vector<std::int64_t>& rowids);
  Status reread_file_roots(sqlite3* conn);
  std::uint32_t root_slot(std::string_view root_id);
  // Wakes the background thread, starting it the first time.
  void want_work(std::chrono::milliseconds after = {});
  void run();

  const StoreAccess access_;

  // data_: everything below up to the change notes; never held while waiting for the store.
  std::mutex data_;
  State state_ = State::empty;
  std::int64_t loaded_up_to_ = 0;  // rowid of the last chunk read by the loading steps
  std::map<std::size_t, Block> blocks_;
  std::unordered_map<std::int64_t, Where> where_;
  std::vector<std::int64_t> file_rowids_;
  std::vector<std::uint32_t> file_roots_;  // slots in root_ids_
  std::unordered_map<std::int64_t, std::uint32_t> file_slots_;
  std::vector<std::string> root_ids_;
  std::unordered_map<std::string, std::uint32_t> root_slots_;

  // changes_: what the update hook notes while vectors are held or loading.
  std::mutex changes_;
  bool noting_ = false;
  bool too_many_ = false;
  bool files_written_ = false;
  std::vector<std::int64_t> changed_;

  // The background thread.
  std::mutex work_;
  std::condition_variable wake_;
  bool wanted_ = false;
  std::chrono::milliseconds delay_{};  // before the next work begins
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace quorel::db
