// The store's background health check: SQLite's `PRAGMA quick_check` on a connection of its
// own, keyed from the key file, so the store's lock is never held for it and start-up never
// waits for it. It reads every page, so a damaged file that still opens is noticed.
#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace quorel::db {

// The damage found: empty when the check answers "ok"; otherwise its rows, or the error that
// stopped it (a page the key cannot authenticate reads as "database disk image is malformed").
// Fails only when the check cannot start (the key file or the file cannot be opened).
Result<std::vector<std::string>> quick_check(const std::filesystem::path& db_file,
                                             const std::filesystem::path& key_file);

// Runs quick_check on a thread of its own; on damage logs at warn level "base endommagée: {}"
// (the findings joined by "; ") and calls `on_damage` on that thread; logs "vérification de la
// base impossible: {}" when it cannot run; nothing when healthy. A check still running at
// process exit is interrupted, never logged nor told, and joined. Main thread.
void quick_check_in_background(const std::filesystem::path& db_file, const std::filesystem::path& key_file,
                               std::function<void()> on_damage);

}  // namespace quorel::db
