// Every embedded file chunk's vector, held in memory as contiguous floats while searches run, so
// that a search compares all of them in one pass instead of reading and decrypting each blob
// again. The first search loads it in steps (the caller gives the store lock back between
// them); the connection's update hook notes every chunk or file row written since, and the next
// search reads those rows again. Once no search has used it for `idle`, it is dropped and its
// memory given back, so a store that nobody searches holds no vector.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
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
  explicit VectorIndex(std::chrono::milliseconds idle = std::chrono::minutes(2));
  ~VectorIndex();
  VectorIndex(const VectorIndex&) = delete;
  VectorIndex& operator=(const VectorIndex&) = delete;

  // The update hook: a row of `table` was written. Called under the store lock by the writer.
  void note_write(std::string_view table, std::int64_t rowid);
  // Drops everything: the wipe empties the tables in single statements, which the hook misses.
  void forget();

  enum class Reading { ready, going_on };
  // Brings the index in line with the store for about `budget`: loads on where the last step
  // stopped, then reads again the rows written since. Under the store lock.
  Result<Reading> refresh_step(sqlite3* conn, std::chrono::microseconds budget);

  struct FileBest {
    std::int64_t file_rowid;
    std::int64_t chunk_rowid;
    float similarity;
  };
  // Each file of the given roots with its chunk most similar to `query` (cosine, at least
  // `floor`; a tie keeps the older chunk), best first, at most `limit`. Only chunks of the
  // query's length are compared. Needs no store lock.
  std::vector<FileBest> best_files(const std::vector<float>& query, const std::vector<std::string>& root_ids,
                                   float floor, std::size_t limit);

  // The chunks held now (0 once dropped).
  std::size_t held_chunks();
  void set_idle(std::chrono::milliseconds idle) { idle_ms_.store(idle.count(), std::memory_order_relaxed); }

 private:
  // The chunks of one vector length, slot by slot.
  struct Block {
    std::vector<std::int64_t> rowids;
    std::vector<std::uint32_t> files;  // slots in file_rowids_
    std::vector<float> norms;
    std::vector<float> values;  // dim values per slot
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
  void touch();
  void drop_when_idle();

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

  // The idle timer.
  std::atomic<std::int64_t> idle_ms_;
  std::atomic<std::int64_t> last_use_{0};
  std::mutex timer_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread timer_thread_;
};

}  // namespace quorel::db
