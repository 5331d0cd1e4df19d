// The steps of opening the store: connection and key, the one-time encryption of a plain
// file, the recovery of a file the key cannot read, and the schema set-up.
#pragma once
#include <expected>
#include <filesystem>
#include <string>

#include "util/result.hpp"

struct sqlite3;

namespace quorel::db {

struct OpenFailure {
  int code = 0;  // SQLite's extended result code (0 when not SQLite's)
  std::string text;
};

// Read-write, create, URI names, no SQLite mutex, extended codes, busy time-out 5000 ms.
std::expected<sqlite3*, OpenFailure> open_connection(const std::filesystem::path& path);
// Opens, gives the key as the passphrase through sqlite3_key_v2, and probes it.
std::expected<sqlite3*, OpenFailure> open_with_key(const std::filesystem::path& path, const std::string& key);
// The first 16 bytes are "SQLite format 3\0".
bool is_plaintext_sqlite(const std::filesystem::path& path);
// Deletes the path, path-wal and path-shm, ignoring every error.
void remove_sidecar(const std::filesystem::path& path);
// A file of some bytes that is not a plain SQLite one: a store only its key can read.
bool holds_encrypted_bytes(const std::filesystem::path& db_file);
// Whether anything (even a dangling link) stands at the path.
bool path_exists(const std::filesystem::path& path);
// The path with "-wal" or "-shm" appended.
std::filesystem::path with_suffix(const std::filesystem::path& path, const char* suffix);
std::filesystem::path pre_encrypt_path(const std::filesystem::path& db_file);
std::filesystem::path broken_path(const std::filesystem::path& db_file);

// Encrypts a plain database in place: the plain copy waits as ".pre-encrypt" until the
// encrypted one has opened (see finish_migration).
Status encrypt_plaintext(const std::filesystem::path& db_file, const std::string& key);
// Redoes the export from a ".pre-encrypt" copy left by an interrupted migration.
Status resume_migration(const std::filesystem::path& db_file, const std::string& key);
// After the encrypted file opened: the plain copy goes (a failure is logged, not fatal).
void finish_migration(const std::filesystem::path& db_file);
// Whether db_file is a store the key opens with anything in it. False when the file is missing
// or opens empty (nothing to lose); any failure to open or read it (another process holding its
// lock, another key) is answered as is.
std::expected<bool, OpenFailure> holds_store(const std::filesystem::path& db_file, const std::string& key);
// Sets the mark in an open store, writing only when it is missing.
Status mark_complete(sqlite3* conn);
// After the encrypted file failed to open: the plain copy comes back under its name.
void undo_migration(const std::filesystem::path& db_file);

// A failure that says the file cannot be read as a store: another key, or a damaged page.
bool is_unreadable(const OpenFailure& failure);

struct SetAside {
  sqlite3* conn;                    // the new empty store
  std::filesystem::path kept_at;  // where the unreadable file went
};
// Moves the unreadable file (with its -wal and -shm) to the first free broken name; where it went.
std::expected<std::filesystem::path, OpenFailure> set_aside_unreadable(const std::filesystem::path& db_file,
                                                                        const OpenFailure& why);
// Sets the unreadable file aside and opens a new empty one.
std::expected<SetAside, OpenFailure> recover_unreadable(const std::filesystem::path& db_file, const std::string& key,
                                                       const OpenFailure& why);

// Creates and updates the schema; run on every open.
Status setup_schema(sqlite3* conn);

}  // namespace quorel::db
