/*
 * Runs SQL on a SQLite connection and hands failures back as values carrying SQLite's message.
 * Statements are prepared, bound, stepped and then read by column; a failed bind is held in the
 * statement until the next step reports it. Preparing, binding, stepping and batches all fetch
 * their error text through one function, which also tells the connection's damage listener. The
 * code and message belong to the connection, so they have to be read before another call on it
 * replaces them.
 */
#include "db/sqlite.hpp"

namespace quorel::db {
namespace {

constexpr const char* kDamageListener = "quorel.damage";

struct DamageListener {
  void (*listener)(void*);
  void* context;
};

void tell_damage(sqlite3* conn) {
  // The low byte of an extended code is its primary code: SQLITE_CORRUPT_INDEX is 779, and 779 &
  // 0xff is 11, SQLITE_CORRUPT.
  const int primary = sqlite3_extended_errcode(conn) & 0xff;
  if (primary != SQLITE_CORRUPT && primary != SQLITE_NOTADB) return;
  if (auto* told = static_cast<DamageListener*>(sqlite3_get_clientdata(conn, kDamageListener)))
    told->listener(told->context);
}

}  // namespace

std::string errmsg(sqlite3* conn) {
  tell_damage(conn);
  const char* msg = sqlite3_errmsg(conn);
  return msg ? msg : "unknown error";
}

void set_damage_listener(sqlite3* conn, void (*listener)(void*), void* context) {
  if (!listener) {
    sqlite3_set_clientdata(conn, kDamageListener, nullptr, nullptr);
    return;
  }
  // The connection owns this object: SQLite runs the deleter when the entry is replaced, removed
  // or the connection closes. The context is not freed with it, so it must stay valid while the
  // listener is set.
  sqlite3_set_clientdata(conn, kDamageListener, new DamageListener{listener, context},
                         [](void* p) { delete static_cast<DamageListener*>(p); });
}

Result<Stmt> Stmt::prepare(sqlite3* conn, std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // The length is passed, so the text needs no final NUL. The null tail pointer means that
  // anything after the first statement is ignored.
  int rc = sqlite3_prepare_v2(conn, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    std::string text = errmsg(conn);
    sqlite3_finalize(stmt);
    return fail(std::move(text));
  }
  return Stmt(conn, stmt);
}

Stmt::Stmt(Stmt&& other) noexcept
    : conn_(other.conn_), stmt_(other.stmt_), bind_error_(std::move(other.bind_error_)) {
  // Leaves one owner, so the statement is finalized once.
  other.stmt_ = nullptr;
}

Stmt::~Stmt() {
  if (stmt_) sqlite3_finalize(stmt_);
}

void Stmt::note(int rc) {
  // Keeps the first failure of a chain of binds, copied at once because later calls change the
  // connection's message.
  if (rc != SQLITE_OK && !bind_error_) bind_error_ = errmsg(conn_);
}

Stmt& Stmt::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's buffer may go before step(). A
  // view with a null data pointer binds NULL, not an empty text.
  note(sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}

Stmt& Stmt::bind(int index, const std::optional<std::string>& text) {
  return text ? bind(index, std::string_view(*text)) : bind_null(index);
}

Stmt& Stmt::bind(int index, std::int64_t value) {
  note(sqlite3_bind_int64(stmt_, index, value));
  return *this;
}

Stmt& Stmt::bind_null(int index) {
  note(sqlite3_bind_null(stmt_, index));
  return *this;
}

Stmt& Stmt::bind_blob(int index, std::string_view bytes) {
  note(sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT));
  return *this;
}

Stmt& Stmt::bind_blob(int index, const std::optional<std::string>& bytes) {
  return bytes ? bind_blob(index, std::string_view(*bytes)) : bind_null(index);
}

Result<bool> Stmt::step() {
  // The statement does not run with a value missing; it keeps failing here until reset() clears
  // the error.
  if (bind_error_) return fail(*bind_error_);
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(errmsg(conn_));
}

Status Stmt::run() {
  for (;;) {
    auto row = step();
    if (!row) return fail(row.error());
    if (!*row) return {};
  }
}

void Stmt::reset() {
  sqlite3_reset(stmt_);
  // sqlite3_reset alone keeps the old values; once cleared, a parameter not bound again reads as
  // NULL.
  sqlite3_clear_bindings(stmt_);
  bind_error_.reset();
}

bool Stmt::is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

std::string_view Stmt::view(int col) const {
  const unsigned char* p = sqlite3_column_text(stmt_, col);
  // Asked after the text, since fetching it may convert the value to UTF-8 and change its byte
  // count. The view lasts only until the next step, reset or conversion of that column.
  int n = sqlite3_column_bytes(stmt_, col);
  if (!p) return {};
  return {reinterpret_cast<const char*>(p), static_cast<std::size_t>(n)};
}

std::string Stmt::text(int col) const { return std::string(view(col)); }

std::optional<std::string> Stmt::opt_text(int col) const {
  if (is_null(col)) return std::nullopt;
  return text(col);
}

std::int64_t Stmt::i64(int col) const { return sqlite3_column_int64(stmt_, col); }

std::string_view Stmt::blob(int col) const {
  const void* p = sqlite3_column_blob(stmt_, col);
  int n = sqlite3_column_bytes(stmt_, col);
  // A blob of zero length also gives a null pointer, so only is_null() tells it from NULL.
  if (!p) return {};
  return {static_cast<const char*>(p), static_cast<std::size_t>(n)};
}

std::optional<std::string> Stmt::opt_blob(int col) const {
  if (is_null(col)) return std::nullopt;
  return std::string(blob(col));
}

Status exec(sqlite3* conn, const char* sql) {
  char* err = nullptr;
  int rc = sqlite3_exec(conn, sql, nullptr, nullptr, &err);
  if (rc == SQLITE_OK) return {};
  // Called even when err holds the message, because it is what reaches the damage listener.
  std::string text = errmsg(conn);
  if (err) text = err;
  sqlite3_free(err);
  return fail(std::move(text));
}

std::int64_t changes(sqlite3* conn) { return sqlite3_changes64(conn); }

Result<std::int64_t> query_int(sqlite3* conn, std::string_view sql, std::string_view arg) {
  auto stmt = Stmt::prepare(conn, sql);
  if (!stmt) return fail(stmt.error());
  if (sqlite3_bind_parameter_count(stmt->raw()) > 0) stmt->bind(1, arg);
  auto row = stmt->step();
  if (!row) return fail(row.error());
  // No row gives 0, the same as a stored 0.
  if (!*row) return 0;
  return stmt->i64(0);
}

Result<Tx> Tx::begin(sqlite3* conn) {
  if (auto s = exec(conn, "BEGIN"); !s) return fail(s.error());
  return Tx(conn);
}

Tx::~Tx() {
  if (open_) sqlite3_exec(conn_, "ROLLBACK", nullptr, nullptr, nullptr);
}

Status Tx::commit() {
  auto s = exec(conn_, "COMMIT");
  // A failed COMMIT can leave the transaction open, so open_ stays true and the destructor rolls
  // back.
  if (s) open_ = false;
  return s;
}

}  // namespace quorel::db
