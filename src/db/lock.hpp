// The store lock: held by every store method for its whole body, and handed to the helpers that
// run its statements. An exception leaving a method while it holds the lock poisons the store
// for good.
#pragma once
#include <exception>
#include <mutex>

#include "db/db.hpp"

namespace quorel {

inline constexpr const char* kPoisonedText = "poisoned lock: another task failed inside";
// A call that comes after the exit closed the store.
inline constexpr const char* kClosedText = "base fermée";

class Db::Lock {
 public:
  explicit Lock(Db& db) : db_(db), guard_(db.mutex_), uncaught_(std::uncaught_exceptions()) {}
  ~Lock() {
    if (std::uncaught_exceptions() > uncaught_) db_.poisoned_ = true;
  }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

  bool poisoned() const { return db_.poisoned_; }
  bool closed() const { return db_.conn_ == nullptr; }
  sqlite3* conn() const { return db_.conn_; }
  db::DocLengths& file_lengths() const { return db_.file_lengths_; }
  db::VectorIndex& vectors() const { return db_.vectors_; }

 private:
  Db& db_;
  std::lock_guard<std::mutex> guard_;
  int uncaught_;
};

}  // namespace quorel

// Takes the store lock as `lock`, answering the poisoned-lock error when it is poisoned and the
// closed-store error after the exit closed it.
#define QUOREL_DB_LOCK(lock)                                                \
  Db::Lock lock(self());                                                    \
  if (lock.poisoned()) return ::quorel::fail(::quorel::kPoisonedText);      \
  if (lock.closed()) return ::quorel::fail(::quorel::kClosedText)
