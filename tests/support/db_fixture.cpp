/*
 * Keeps one store open for the whole test program and wipes its user data before each StoreTest,
 * and offers helpers that look at or damage store files from outside. The SQL helpers open a
 * separate connection for each call and report failures as text instead of throwing, so a test can
 * compare the result directly.
 */
#include "db_fixture.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "db/sqlite.hpp"

namespace quorel::testing {

namespace {

// `dir` is declared before `db`, so at program exit the store closes before its folder is removed.
struct Shared {
  TempDir dir;
  std::unique_ptr<Db> db;
  Shared() {
    auto opened = Db::open(dir / "quorel.db", dir / ".db-key");
    if (!opened) throw std::runtime_error("shared store: " + opened.error());
    db = std::move(*opened);
  }
};

Shared& shared() {
  static Shared s;
  return s;
}

}  // namespace

Db& shared_store() { return *shared().db; }
const std::filesystem::path& shared_store_file() {
  static std::filesystem::path p = shared().dir / "quorel.db";
  return p;
}
std::string shared_store_key() { return read_text(shared().dir / ".db-key"); }

// A failed wipe is a fatal failure, so the test body does not run on leftovers from an earlier
// test.
void StoreTest::SetUp() { ASSERT_TRUE(shared_store().wipe_user_data()); }

Result<std::unique_ptr<Db>> open_in(const TempDir& dir) { return Db::open(dir / "quorel.db", dir / ".db-key"); }

// The key file is read last because opening the store creates it; this relies on the member order
// dir, db, key.
OwnStore::OwnStore() : db(std::move(*open_in(dir))), key(read_text(dir / ".db-key")) {}

void flip_byte(const std::filesystem::path& file, std::uintmax_t offset) {
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  f.seekg(static_cast<std::streamoff>(offset));
  char c = 0;
  f.read(&c, 1);
  f.seekp(static_cast<std::streamoff>(offset));
  // XOR with a non-zero value changes any byte, and flipping the same offset twice restores it.
  c = static_cast<char>(c ^ 0x5a);
  f.write(&c, 1);
}

// A missing file reads as an empty string, just like an empty one.
std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_text(const std::filesystem::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

namespace {

sqlite3* open_raw(const std::filesystem::path& db_file, const std::string& key) {
  sqlite3* c = nullptr;
  sqlite3_open_v2(db_file.c_str(), &c, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  sqlite3_exec(c, "PRAGMA cipher_log_level = NONE", nullptr, nullptr, nullptr);
  // With an empty key the file is opened as plain SQLite. A wrong key is not noticed here but at
  // the caller's first statement that reads the file.
  if (!key.empty()) sqlite3_key_v2(c, "main", key.data(), static_cast<int>(key.size()));
  return c;
}

}  // namespace

std::string sql_scalar(const std::filesystem::path& db_file, const std::string& key, const std::string& sql) {
  sqlite3* c = open_raw(db_file, key);
  std::string out;
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(c, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
    out = "error: " + std::string(sqlite3_errmsg(c));
  } else {
    // Only the first row is read: SQL null becomes "NULL", and a query without rows gives "".
    int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
      const unsigned char* t = sqlite3_column_text(s, 0);
      out = t ? reinterpret_cast<const char*>(t) : "NULL";
    } else if (rc != SQLITE_DONE) {
      out = "error: " + std::string(sqlite3_errmsg(c));
    }
  }
  sqlite3_finalize(s);
  sqlite3_close(c);
  return out;
}

std::string sql_exec(const std::filesystem::path& db_file, const std::string& key, const std::string& sql) {
  sqlite3* c = open_raw(db_file, key);
  char* err = nullptr;
  std::string out;
  if (sqlite3_exec(c, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) out = err ? err : "error";
  sqlite3_free(err);
  sqlite3_close(c);
  return out;
}

}  // namespace quorel::testing
