// Store fixtures: a temporary folder, and one encrypted store per test program (each open
// costs about 0.2 s of key derivation), emptied before every test.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "db/db.hpp"
#include "support/temp_dir.hpp"

namespace quorel::testing {

// The program's shared store, opened on first use in a temporary folder.
Db& shared_store();
// Raw SQL on the shared store's file through a second keyed connection (inspection only).
std::string shared_store_key();
const std::filesystem::path& shared_store_file();

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override;
  Db& db() { return shared_store(); }
};

// Opens (creating on first use) "quorel.db" with the key file ".db-key" in `dir`.
Result<std::unique_ptr<Db>> open_in(const TempDir& dir);

// A store of its own in a fresh temporary folder, with its key text for the generators'
// second connection (benchmarks build large stores apart from the shared one).
struct OwnStore {
  TempDir dir;
  std::unique_ptr<Db> db;
  std::string key;
  OwnStore();
};

// Damages a file in place: the byte at `offset` changes.
void flip_byte(const std::filesystem::path& file, std::uintmax_t offset);

// Reads a small text file whole.
std::string read_text(const std::filesystem::path& p);
void write_text(const std::filesystem::path& p, const std::string& text);

// Runs SQL on a separate connection keyed with `key` (empty: plain), returning the first column
// of the first row as text, or the error text prefixed with "error: ".
std::string sql_scalar(const std::filesystem::path& db_file, const std::string& key, const std::string& sql);
// Runs SQL statements on a separate connection; returns the error text or "".
std::string sql_exec(const std::filesystem::path& db_file, const std::string& key, const std::string& sql);

}  // namespace quorel::testing
