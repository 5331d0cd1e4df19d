// The vector search's pages warmed in the background after start-up: SQLCipher decrypts a page
// the first time it is read, so without this the user's first search pays for every page.
#pragma once
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace quorel {

class Db;

class VectorPageWarm {
 public:
  struct Timing {
    // Left to the window and the page's first calls before the warm begins.
    std::chrono::milliseconds delay{1500};
    // Between two batches, so that other store calls go first.
    std::chrono::milliseconds pause{5};
  };
  // Starts the warm on a thread of its own.
  VectorPageWarm(std::shared_ptr<Db> db, Timing timing);
  explicit VectorPageWarm(std::shared_ptr<Db> db) : VectorPageWarm(std::move(db), Timing{}) {}
  // Stops at the next batch and joins: a batch is the longest an exit waits.
  ~VectorPageWarm();
  VectorPageWarm(const VectorPageWarm&) = delete;
  VectorPageWarm& operator=(const VectorPageWarm&) = delete;

  // Blocks until the warm has ended (tests and benchmarks); answers the rows it read.
  std::size_t wait();

 private:
  // Sleeps `d` unless stopped meanwhile; false once stopped.
  bool sleep_unless_stopped(std::chrono::milliseconds d);

  std::mutex mutex_;
  std::condition_variable changed_;
  bool stop_ = false;
  bool ended_ = false;
  std::size_t rows_ = 0;
  std::thread thread_;
};

}  // namespace quorel
