/*
 * Loads the token total of each row of one full-text table into two parallel vectors sorted by
 * rowid, and finds a row's total by binary search. The update hook raises a write counter, which
 * is compared with the value saved when a reading began, so one write both outdates a finished
 * list and interrupts a reading under way. A caller repeats read_step until it returns ready, and
 * takes the list through fresh() before asking for lengths, since length() does not check for
 * staleness itself.
 */
#include "db/doc_lengths.hpp"

#include <algorithm>
#include <format>
#include <limits>
#include <string_view>

#include "db/sqlite.hpp"

namespace quorel::db {
namespace {

// SQLite's variable-length integer as the size records write it: seven bits a byte, most
// significant first, the high bit set on every byte but the last.
std::optional<std::uint64_t> read_varint(std::string_view bytes, std::size_t& at) {
  std::uint64_t value = 0;
  for (int n = 0; n < 9 && at < bytes.size(); ++n) {
    auto byte = static_cast<unsigned char>(bytes[at++]);
    // The ninth byte gives all eight of its bits, as 8 * 7 + 8 = 64: its high bit is data, not a
    // sign of more to come.
    if (n == 8) return (value << 8) | byte;
    value = (value << 7) | (byte & 0x7f);
    // The bytes 0x81 0x00 give 1, then 1 << 7 | 0 = 128.
    if (!(byte & 0x80)) return value;
  }
  return std::nullopt;
}

// One row's size record: a count per column, summed.
std::optional<int> total_of(std::string_view record) {
  std::uint64_t total = 0;
  for (std::size_t at = 0; at < record.size();) {
    auto count = read_varint(record, at);
    if (!count || *count > 0x7fffffff) return std::nullopt;
    total += *count;
  }
  if (total > 0x7fffffff) return std::nullopt;
  return static_cast<int>(total);
}

}  // namespace

DocLengths::DocLengths(std::string fts_table) : size_table_(std::move(fts_table) + "_docsize") {}

void DocLengths::note_write(std::string_view table) {
  if (table == size_table_) ++writes_;
}

void DocLengths::watch(sqlite3* conn) {
  sqlite3_update_hook(
      conn,
      [](void* self, int, const char* database, const char* table, sqlite3_int64) {
        if (std::string_view(database) == "main") static_cast<DocLengths*>(self)->note_write(table);
      },
      this);
}

void DocLengths::start_over() {
  rowids_.clear();
  lengths_.clear();
  complete_ = false;
  reading_ = true;
  read_since_ = writes_;
}

Result<DocLengths::Reading> DocLengths::read_step(sqlite3* conn, std::chrono::microseconds budget) {
  if (fresh()) return Reading::ready;
  if (reading_ && writes_ != read_since_) {
    reading_ = false;
    return Reading::interrupted;
  }
  if (!reading_) start_over();
  // Prepared afresh at each step and resumed after the last rowid kept, so no statement stays open
  // between steps.
  auto stmt = Stmt::prepare(conn, std::format("SELECT id, sz FROM {} WHERE id > ?1 ORDER BY id", size_table_));
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, rowids_.empty() ? std::numeric_limits<std::int64_t>::min() : rowids_.back());
  const auto started = std::chrono::steady_clock::now();
  for (std::uint32_t n = 1;; ++n) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    auto total = total_of(stmt->blob(1));
    // A record this reader does not know: the rank looks every size up itself.
    if (!total) {
      reading_ = false;
      return Reading::interrupted;
    }
    rowids_.push_back(stmt->i64(0));
    lengths_.push_back(*total);
    // The clock is read once per 256 rows, so even a zero budget moves the reading forward.
    if (n % 256 == 0 && std::chrono::steady_clock::now() - started > budget) return Reading::going_on;
  }
  reading_ = false;
  complete_ = true;
  return Reading::ready;
}

std::optional<int> DocLengths::length(std::int64_t rowid) const {
  auto it = std::lower_bound(rowids_.begin(), rowids_.end(), rowid);
  if (it == rowids_.end() || *it != rowid) return std::nullopt;
  return lengths_[static_cast<std::size_t>(it - rowids_.begin())];
}

}  // namespace quorel::db
