#include <fstream>
#include <mutex>

#include "db/open_steps.hpp"
#include "db/sqlite.hpp"

namespace quorel::db {
namespace {

// SQLCipher writes its own diagnostics ("hmac check failed" on a wrong key or a damaged page) to
// standard error, and its first key in the process sets its log back to that default over any
// level set earlier. A throwaway in-memory connection takes that first key, then the log is
// switched off for every connection after it.
void silence_cipher_log() {
  static std::once_flag once;
  std::call_once(once, [] {
    sqlite3* scratch = nullptr;
    if (sqlite3_open_v2(":memory:", &scratch, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK &&
        sqlite3_key_v2(scratch, "main", "log", 3) == SQLITE_OK)
      sqlite3_exec(scratch, "PRAGMA cipher_log_level = NONE", nullptr, nullptr, nullptr);
    sqlite3_close(scratch);
  });
}

// The probe's failure as it is told: a file that was read and is no store of this key is
// "illisible"; one that could not be opened or written (a data folder on a read-only or full
// disk) was never read, and SQLite's own words say so.
std::string probe_failure_text(int code, std::string_view detail) {
  switch (code & 0xff) {
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
    case SQLITE_FULL:
    case SQLITE_PERM:
      return std::string(detail);
    default:
      return std::string("base chiffrée illisible: ") + std::string(detail);
  }
}

}  // namespace

std::expected<sqlite3*, OpenFailure> open_connection(const std::filesystem::path& path) {
  silence_cipher_log();
  sqlite3* conn = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX |
              SQLITE_OPEN_EXRESCODE;
  int rc = sqlite3_open_v2(path.c_str(), &conn, flags, nullptr);
  if (rc != SQLITE_OK) {
    OpenFailure failure{rc, conn ? errmsg(conn) : sqlite3_errstr(rc)};
    sqlite3_close(conn);
    return std::unexpected(std::move(failure));
  }
  sqlite3_extended_result_codes(conn, 1);
  sqlite3_busy_timeout(conn, 5000);
  return conn;
}

std::expected<sqlite3*, OpenFailure> open_with_key(const std::filesystem::path& path, const std::string& key) {
  auto conn = open_connection(path);
  if (!conn) return conn;
  sqlite3* c = *conn;
  auto fail_with = [&](const char* prefix) {
    OpenFailure failure{sqlite3_extended_errcode(c), std::string(prefix) + errmsg(c)};
    sqlite3_close(c);
    return std::unexpected(std::move(failure));
  };
  // The passphrase form: SQLCipher derives the page key from it with its version 4 defaults.
  if (sqlite3_key_v2(c, "main", key.data(), static_cast<int>(key.size())) != SQLITE_OK)
    return fail_with("clé SQLCipher: ");
  // A wrong key only shows at the first read. Until the key has read the file, closing must
  // not checkpoint its log into it: a file set aside keeps its own "-wal".
  sqlite3_db_config(c, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  sqlite3_stmt* probe = nullptr;
  if (sqlite3_prepare_v2(c, "SELECT count(*) FROM sqlite_master", -1, &probe, nullptr) != SQLITE_OK ||
      sqlite3_step(probe) != SQLITE_ROW) {
    const int code = sqlite3_extended_errcode(c);
    OpenFailure failure{code, probe_failure_text(code, errmsg(c))};
    sqlite3_finalize(probe);
    sqlite3_close(c);
    return std::unexpected(std::move(failure));
  }
  sqlite3_finalize(probe);
  sqlite3_db_config(c, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
  return c;
}

bool is_plaintext_sqlite(const std::filesystem::path& path) {
  static const char header[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  char buf[16];
  if (!in.read(buf, sizeof buf)) return false;
  return std::equal(buf, buf + 16, header);
}

std::filesystem::path with_suffix(const std::filesystem::path& path, const char* suffix) {
  auto out = path;
  out += suffix;
  return out;
}

void remove_sidecar(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
  std::filesystem::remove(with_suffix(path, "-wal"), ec);
  std::filesystem::remove(with_suffix(path, "-shm"), ec);
}

std::filesystem::path pre_encrypt_path(const std::filesystem::path& db_file) {
  auto out = db_file;
  out.replace_extension("db.pre-encrypt");
  return out;
}

std::filesystem::path broken_path(const std::filesystem::path& db_file) {
  auto out = db_file;
  out.replace_extension("db.broken");
  return out;
}

}  // namespace quorel::db

namespace quorel::db {

bool path_exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

}  // namespace quorel::db

namespace quorel::db {

// A file that cannot even be looked at counts as holding something: never drawn over.
bool holds_encrypted_bytes(const std::filesystem::path& db_file) {
  std::error_code ec;
  const auto status = std::filesystem::status(db_file, ec);
  if (ec) return ec != std::errc::no_such_file_or_directory;
  if (!std::filesystem::is_regular_file(status)) return false;
  const auto size = std::filesystem::file_size(db_file, ec);
  return ec || (size > 0 && !is_plaintext_sqlite(db_file));
}

}  // namespace quorel::db
