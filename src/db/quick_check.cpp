/*
 * Runs SQLite's quick_check on a connection of its own, either on the caller's thread or on a
 * single background thread. Both ways share one function; the background one also passes it a
 * shared record, where the open connection is published under a mutex. Process exit uses that
 * record to interrupt a running check and then joins its thread.
 */
#include "db/quick_check.hpp"

#include <format>
#include <mutex>
#include <thread>

#include "db/keyfile.hpp"
#include "db/open_steps.hpp"
#include "db/sqlite.hpp"
#include "util/log.hpp"

namespace quorel::db {
namespace {

// The one background check. At process exit it is interrupted and joined before the libraries
// it uses are torn down (it was created after them, so it goes first).
struct BackgroundCheck {
  // Guards conn and stopping, which the check's thread and the destructor share.
  std::mutex mu;
  sqlite3* conn = nullptr;  // while the check runs, for the interrupt
  bool stopping = false;
  std::thread thread;

  ~BackgroundCheck() {
    {
      // The lock must be released before the join: the check takes the same mutex to clear conn,
      // and would wait forever if it were still held. Interrupting under it ensures the connection
      // is not closed meanwhile.
      std::lock_guard lock(mu);
      stopping = true;
      if (conn) sqlite3_interrupt(conn);
    }
    if (thread.joinable()) thread.join();
  }
};

BackgroundCheck& background() {
  static BackgroundCheck check;
  return check;
}

std::vector<std::string> run_quick_check(sqlite3* conn) {
  std::vector<std::string> findings;
  auto stmt = Stmt::prepare(conn, "PRAGMA quick_check");
  // An error here or while stepping becomes a finding, and the rows gathered before it are kept.
  if (!stmt) return {stmt.error()};
  for (;;) {
    auto row = stmt->step();
    if (!row) {
      findings.push_back(row.error());
      break;
    }
    if (!*row) break;
    if (std::string line = stmt->text(0); line != "ok") findings.push_back(std::move(line));
  }
  return findings;
}

// nullopt when the background check was stopped before or while it ran.
std::optional<Result<std::vector<std::string>>> check(const std::filesystem::path& db_file,
                                                      const std::filesystem::path& key_file, BackgroundCheck* owner) {
  auto key = read_key_file(key_file);
  if (!key) return fail(key.error());
  auto conn = open_with_key(db_file, *key);
  if (!conn) return std::vector<std::string>{conn.error().text};
  if (owner) {
    std::lock_guard lock(owner->mu);
    // The stop came before the connection was published, so the destructor had nothing to
    // interrupt and the check must end itself.
    if (owner->stopping) {
      sqlite3_close(*conn);
      return std::nullopt;
    }
    owner->conn = *conn;
  }
  auto findings = run_quick_check(*conn);
  bool stopped = false;
  if (owner) {
    std::lock_guard lock(owner->mu);
    // Cleared before the close below, so that the destructor cannot interrupt a closed connection.
    owner->conn = nullptr;
    stopped = owner->stopping;
  }
  sqlite3_close(*conn);
  // An interrupted check leaves an error among its findings; dropping them all keeps it from
  // passing for damage.
  if (stopped) return std::nullopt;
  return findings;
}

}  // namespace

Result<std::vector<std::string>> quick_check(const std::filesystem::path& db_file,
                                             const std::filesystem::path& key_file) {
  // Without an owner the nullopt returns cannot be reached, so the optional holds a value.
  return *check(db_file, key_file, nullptr);
}

void quick_check_in_background(const std::filesystem::path& db_file, const std::filesystem::path& key_file,
                               std::function<void()> on_damage) {
  auto& owner = background();
  // Assigning to a thread that is still joinable would end the process, so a second call first
  // waits for the earlier check.
  if (owner.thread.joinable()) owner.thread.join();
  owner.thread = std::thread([db_file, key_file, &owner, on_damage = std::move(on_damage)] {
    auto findings = check(db_file, key_file, &owner);
    if (!findings) return;
    if (!*findings) return log::warn(std::format("vérification de la base impossible: {}", findings->error()));
    if ((*findings)->empty()) return;
    std::string joined;
    for (const auto& f : **findings) joined += (joined.empty() ? "" : "; ") + f;
    log::warn(std::format("base endommagée: {}", joined));
    on_damage();
  });
}

}  // namespace quorel::db
