// Thin RAII over the SQLCipher C API: prepared statements with bound values, batches and
// transactions. Errors are SQLite's own text. Callers hold the store lock.
#pragma once
#ifndef SQLITE_HAS_CODEC
#define SQLITE_HAS_CODEC 1  // declares sqlite3_key_v2
#endif
#include <sqlcipher/sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace quorel::db {

// SQLite's text of the connection's last failure. A failure that met a damaged page
// (SQLITE_CORRUPT) or a file that no longer reads as a database (SQLITE_NOTADB) is also told
// to the connection's damage listener, on the failing call's thread.
std::string errmsg(sqlite3* conn);
// Sets the connection's damage listener (kept until the connection closes); null removes it.
void set_damage_listener(sqlite3* conn, void (*listener)(void* context), void* context);

class Stmt {
 public:
  static Result<Stmt> prepare(sqlite3* conn, std::string_view sql);
  Stmt(Stmt&& other) noexcept;
  Stmt& operator=(Stmt&&) = delete;
  ~Stmt();

  // Binding failures are reported by the next step().
  Stmt& bind(int index, std::string_view text);
  Stmt& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Stmt& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Stmt& bind(int index, const std::optional<std::string>& text);
  Stmt& bind(int index, std::int64_t value);
  Stmt& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Stmt& bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }
  Stmt& bind(int index, std::uint32_t value) { return bind(index, static_cast<std::int64_t>(value)); }
  Stmt& bind_null(int index);
  Stmt& bind_blob(int index, std::string_view bytes);
  Stmt& bind_blob(int index, const std::optional<std::string>& bytes);

  // True when a row is ready, false when the statement is done.
  Result<bool> step();
  // Steps to the end, ignoring rows.
  Status run();
  void reset();

  bool is_null(int col) const;
  std::string text(int col) const;
  std::string_view view(int col) const;
  std::optional<std::string> opt_text(int col) const;
  std::int64_t i64(int col) const;
  std::string_view blob(int col) const;
  std::optional<std::string> opt_blob(int col) const;

  sqlite3_stmt* raw() const { return stmt_; }

 private:
  Stmt(sqlite3* conn, sqlite3_stmt* stmt) : conn_(conn), stmt_(stmt) {}
  void note(int rc);
  sqlite3* conn_;
  sqlite3_stmt* stmt_;
  std::optional<std::string> bind_error_;
};

// Runs a batch of statements separated by semicolons.
Status exec(sqlite3* conn, const char* sql);
// Rows changed by the connection's last statement.
std::int64_t changes(sqlite3* conn);
// Runs one statement that yields a single integer.
Result<std::int64_t> query_int(sqlite3* conn, std::string_view sql, std::string_view arg);

// A deferred transaction rolled back unless committed.
class Tx {
 public:
  static Result<Tx> begin(sqlite3* conn);
  Tx(Tx&& other) noexcept : conn_(other.conn_), open_(other.open_) { other.open_ = false; }
  Tx& operator=(Tx&&) = delete;
  ~Tx();
  Status commit();

 private:
  explicit Tx(sqlite3* conn) : conn_(conn), open_(true) {}
  sqlite3* conn_;
  bool open_;
};

}  // namespace quorel::db
