// The SHA-256 of a file that ranged pieces fill in place at once, computed while they write.
// One thread reads the file back in order, each piece once its attempt has completed and
// every piece before it has been read, so a failed attempt never takes back a byte already
// read, nothing is read twice, and only the last pieces are left to read when the network
// ends.
//
// Pieces report through completed() from their own threads; finish() is called once, by the
// thread that started the download, after every piece has ended.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "download/parallel.hpp"
#include "util/error.hpp"

namespace quorel::download {

class OrderedFileHash {
 public:
  // `ranges` in file order, contiguous from byte 0. The file must exist; it is opened here.
  OrderedFileHash(const std::filesystem::path& file, std::vector<ByteRange> ranges, const std::atomic<bool>* cancel);
  ~OrderedFileHash();
  OrderedFileHash(const OrderedFileHash&) = delete;
  OrderedFileHash& operator=(const OrderedFileHash&) = delete;

  // Piece `part` is in place for good (its attempt succeeded).
  void completed(std::size_t part);

  // Bytes of the file read into the hash so far.
  std::uint64_t hashed() const { return hashed_.load(std::memory_order_relaxed); }

  // Waits until the whole file is hashed (every part must be complete): the digest as
  // lowercase hexadecimal, "téléchargement annulé" (kind cancelled) when the flag is set
  // meanwhile, or the system's text of a failed read.
  Outcome<std::string> finish();

 private:
  void run();
  std::uint64_t in_place_prefix() const;  // under mu_

  int fd_ = -1;
  std::vector<ByteRange> ranges_;
  std::vector<bool> completed_;  // under mu_
  std::uint64_t total_ = 0;
  const std::atomic<bool>* cancel_;

  mutable std::mutex mu_;
  std::condition_variable changed_;  // a piece completed, or the hasher must stop
  std::condition_variable ended_;    // the reader has set result_
  bool stopping_ = false;            // under mu_
  std::optional<Outcome<std::string>> result_;  // under mu_: set once the reader ends
  std::atomic<std::uint64_t> hashed_{0};
  std::thread reader_;
};

}  // namespace quorel::download
