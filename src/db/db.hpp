// The encrypted store: one SQLCipher connection behind one mutex. Its operations are declared
// by area, one header each (conversations, messages, projects, sources, search, setting rows);
// calls stay `db.list_conversations()`.
//
// Contract: every public method takes the mutex for its whole body, so store work never runs in
// parallel, whatever thread calls it. The mutex is not re-entrant; no method takes it twice at
// once. An exception escaping a method while it holds the lock poisons the store: every later
// call fails with "poisoned lock: another task failed inside" (has_file_embeddings answers false).
// Errors are SQLite's own text unchanged, or the fixed French sentences of each operation.
// The key never appears in SQL text, an error or a log line.
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/conversation_store.hpp"
#include "db/doc_lengths.hpp"
#include "db/message_store.hpp"
#include "db/project_store.hpp"
#include "db/records.hpp"
#include "db/search_store.hpp"
#include "db/setting_store.hpp"
#include "db/source_store.hpp"
#include "db/vector_index.hpp"
#include "util/result.hpp"

struct sqlite3;

namespace quorel {

class Db : public ConversationStore,
           public MessageStore,
           public ProjectStore,
           public SourceStore,
           public SearchStore,
           public SettingStore {
 public:
  // The hold of the store's mutex (db/lock.hpp), made only from a `Db&`. Helpers that run
  // statements for a method take `const Lock&`, so they cannot be called without the hold.
  class Lock;

  // Opens "quorel.db" (or any path) with the key file ".db-key" of the data folder, creating
  // both on first use, encrypting once a plain file an earlier version left, and setting aside
  // a file the key cannot read. An encrypted store whose key file is missing is left as it is
  // (db::missing_key_words and the key file's path). Main thread, once, at start-up.
  static Result<std::unique_ptr<Db>> open(const std::filesystem::path& db_file);
  // The same with an explicit key file (tests and tools).
  static Result<std::unique_ptr<Db>> open(const std::filesystem::path& db_file,
                                          const std::filesystem::path& key_file);
  ~Db();
  // Closes the connection once the statement running now has ended (it takes the store lock),
  // so its log is checkpointed into the file; every later call fails with "base fermée". At exit.
  void close();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  // Where a file that could not be read (another key, or damaged) was set aside when this store
  // was opened, which then started empty.
  const std::optional<std::filesystem::path>& set_aside_at_open() const { return set_aside_; }
  // The store's file, and whether damage was found in it: by the background check, or by a
  // statement that met a damaged page (any thread).
  const std::filesystem::path& file() const { return file_; }
  void note_damage();
  bool damage_found() const { return damaged_; }
  // Called once, on the thread that found it, when damage is first noted. Set before the store
  // is shared.
  void on_damage(std::function<void()> tell) { tell_damage_ = std::move(tell); }

  // ---- schema helpers, inside a method's hold
  static Status install_source_files_fts_triggers(const Lock& lock);
  static Status drop_source_files_fts_triggers(const Lock& lock);

 private:
  Db(sqlite3* conn, std::filesystem::path file, std::optional<std::filesystem::path> set_aside);
  // The connection's update hook: the kept row lengths and vectors hear of every write.
  static void on_row_write(void* self, int op, const char* database, const char* table, long long rowid);
  friend class Lock;
  friend class SearchStore;  // compares the vectors without the store lock

  std::mutex mutex_;
  bool poisoned_ = false;
  sqlite3* conn_;
  db::DocLengths file_lengths_{"source_files_fts"};  // the file search's ranking reads them
  db::VectorIndex vectors_;                         // the vector search compares them
  const std::filesystem::path file_;
  const std::optional<std::filesystem::path> set_aside_;
  std::atomic<bool> damaged_ = false;
  std::function<void()> tell_damage_;
};

inline void Db::note_damage() {
  if (!damaged_.exchange(true) && tell_damage_) tell_damage_();
}

inline Db& ConversationStore::self() { return static_cast<Db&>(*this); }
inline Db& MessageStore::self() { return static_cast<Db&>(*this); }
inline Db& ProjectStore::self() { return static_cast<Db&>(*this); }
inline Db& SourceStore::self() { return static_cast<Db&>(*this); }
inline Db& SearchStore::self() { return static_cast<Db&>(*this); }
inline Db& SettingStore::self() { return static_cast<Db&>(*this); }

}  // namespace quorel
