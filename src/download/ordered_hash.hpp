// The SHA-256 of a file that ranged parts fill in place at once, computed while they write.
// One thread reads the file back in order, each stretch as soon as every byte before it is in
// place, so that only what the network outran is left to read when the last part ends.
//
// Parts report through placed() from their own threads; finish() is called once, by the
// thread that started the download, after every part has ended. A part that takes bytes back
// (a failed attempt) below where the reading already was makes the hash start over, so the
// digest is always that of the bytes finally in place.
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

  // Part `part` has its first `written` bytes in place (a lower count than before: taken back).
  void placed(std::size_t part, std::uint64_t written);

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
  std::vector<std::uint64_t> written_;  // under mu_
  std::uint64_t total_ = 0;
  const std::atomic<bool>* cancel_;

  mutable std::mutex mu_;
  std::condition_variable changed_;  // a part placed bytes, or the hasher must stop
  std::condition_variable ended_;    // the reader has set result_
  std::uint64_t restarts_ = 0;      // under mu_: bumped when bytes already read are taken back
  std::uint64_t read_upto_ = 0;     // under mu_: how far the reader has read or is reading
  bool stopping_ = false;           // under mu_
  std::optional<Outcome<std::string>> result_;  // under mu_: set once the reader ends
  std::atomic<std::uint64_t> hashed_{0};
  std::thread reader_;
};

}  // namespace quorel::download
