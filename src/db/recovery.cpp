// A file the key cannot read, or a damaged one, is set aside, never deleted, and replaced by an
// empty store.
#include <format>

#include "db/open_steps.hpp"
#include "db/sqlite.hpp"
#include "util/log.hpp"

namespace quorel::db {
namespace {

namespace fs = std::filesystem;

bool taken(const fs::path& p) {
  return path_exists(p) || path_exists(with_suffix(p, "-wal")) || path_exists(with_suffix(p, "-shm"));
}

// "quorel.db.broken", or the first free "quorel.db.broken.N": earlier copies are kept.
fs::path free_broken_path(const fs::path& db_file) {
  auto first = broken_path(db_file);
  if (!taken(first)) return first;
  for (int n = 2;; ++n) {
    auto next = first;
    next += "." + std::to_string(n);
    if (!taken(next)) return next;
  }
}

}  // namespace

bool is_unreadable(const OpenFailure& failure) {
  int primary = failure.code & 0xff;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

std::expected<fs::path, OpenFailure> set_aside_unreadable(const fs::path& db_file, const OpenFailure& why) {
  log::warn(std::format("{} - recréation d'une base chiffrée vide", why.text));
  auto broken = free_broken_path(db_file);
  // Side files first, so a new store never starts beside the old file's log.
  std::vector<std::pair<fs::path, fs::path>> moved;
  auto undo = [&] {
    std::error_code ignored;
    for (auto& [from, to] : moved) fs::rename(to, from, ignored);
  };
  for (const char* suffix : {"-wal", "-shm", ""}) {
    auto from = with_suffix(db_file, suffix);
    if (!path_exists(from)) continue;
    auto to = with_suffix(broken, suffix);
    std::error_code ec;
    fs::rename(from, to, ec);
    if (ec) {
      undo();
      return std::unexpected(OpenFailure{0, std::format("impossible de mettre de côté la base illisible: {}", ec.message())});
    }
    moved.emplace_back(from, to);
  }
  return broken;
}

std::expected<SetAside, OpenFailure> recover_unreadable(const fs::path& db_file, const std::string& key,
                                                       const OpenFailure& why) {
  auto kept_at = set_aside_unreadable(db_file, why);
  if (!kept_at) return std::unexpected(kept_at.error());
  auto conn = open_with_key(db_file, key);
  if (!conn) return std::unexpected(conn.error());
  return SetAside{*conn, std::move(*kept_at)};
}

}  // namespace quorel::db
