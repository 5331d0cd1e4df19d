// The token count of every row of one full-text table, read in one pass from the table's size
// records and kept between searches. Ranking a word that most rows hold otherwise looks each
// matching row's size up again, one statement per row: 40% of the ranking's time. Written
// rows drop the whole list (the connection's update hook sees every write of the size
// records), and the next search reads it again, in steps as short as the ranking's.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

struct sqlite3;

namespace quorel::db {

// The pointer type under which a list is handed to the rank function (sqlite3_bind_pointer).
inline constexpr const char* kDocLengthsPointer = "quorel_doc_lengths";

class DocLengths {
 public:
  explicit DocLengths(std::string fts_table);
  DocLengths(const DocLengths&) = delete;
  DocLengths& operator=(const DocLengths&) = delete;

  // A row of `table` was written (from the connection's update hook): a write of the table's
  // size records drops the list.
  void note_write(std::string_view table);
  // Takes the update hook of a connection that has no other use for it.
  void watch(sqlite3* conn);
  enum class Reading { ready, going_on, interrupted };
  // Reads on where the last step stopped, for about `budget`, when a write dropped the list.
  // Interrupted: a write came between two steps, and the next call starts over. Under the
  // store's lock, which the caller gives back between steps.
  Result<Reading> read_step(sqlite3* conn, std::chrono::microseconds budget);
  // The list while no write has dropped it since it was read, or none.
  const DocLengths* fresh() const { return complete_ && writes_ == read_since_ ? this : nullptr; }
  // The row's token count over every column, or none for a row the list does not hold.
  std::optional<int> length(std::int64_t rowid) const;

 private:
  void start_over();

  std::string size_table_;
  std::uint64_t writes_ = 0;      // of the size records, counted by the hook
  std::uint64_t read_since_ = 0;  // the writes counted when the reading began
  bool reading_ = false;
  bool complete_ = false;
  std::vector<std::int64_t> rowids_;  // ascending
  std::vector<int> lengths_;
};

}  // namespace quorel::db
