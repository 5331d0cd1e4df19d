/*
 * The constructor opens the file and starts the reader thread; completed() marks a piece and wakes
 * it. run() then hashes the unbroken stretch of completed pieces from byte 0, block by block, and
 * leaves its outcome in result_, which finish() waits for. mu_ guards the flags and the outcome,
 * but reading and hashing run outside it, so completed() is not held up by the disk.
 */
#include "download/ordered_hash.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <format>

#include "download/progress.hpp"
#include "download/sha256.hpp"
#include "download/steps.hpp"
#include "util/fd.hpp"
#include "util/system_error.hpp"

namespace quorel::download {
namespace {

constexpr std::size_t read_block = 1 << 20;
// How often the reader looks at the cancel flag while nothing new is in place.
constexpr auto idle_check = std::chrono::milliseconds(50);

}  // namespace

OrderedFileHash::OrderedFileHash(const std::filesystem::path& file, std::vector<ByteRange> ranges,
                                 const std::atomic<bool>* cancel)
    : ranges_(std::move(ranges)), completed_(ranges_.size(), false), cancel_(cancel) {
  // Range ends are inclusive: a last end of 99 means 100 bytes.
  if (!ranges_.empty()) total_ = ranges_.back().end + 1;
  fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    // No reader starts in this case, so the outcome is set here or finish() would wait forever.
    result_ = fail(os_error_text(errno));
    return;
  }
  reader_ = std::thread([this] { run(); });
}

OrderedFileHash::~OrderedFileHash() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  changed_.notify_all();
  // The reader must have ended before the descriptor it reads from is closed.
  if (reader_.joinable()) reader_.join();
  if (fd_ >= 0) ::close(fd_);
}

void OrderedFileHash::completed(std::size_t part) {
  {
    std::lock_guard lock(mu_);
    completed_[part] = true;
  }
  changed_.notify_all();
}

// With pieces 0-99, 100-199 and 200-299, of which the first and third are completed, this gives
// 100.
std::uint64_t OrderedFileHash::in_place_prefix() const {
  for (std::size_t i = 0; i < ranges_.size(); ++i)
    if (!completed_[i]) return ranges_[i].start;
  return total_;
}

void OrderedFileHash::run() {
  Sha256 hash;
  std::vector<char> block(read_block);
  std::uint64_t pos = 0;
  // Kept as the outcome when the loop is left by a stop or a cancel.
  Outcome<std::string> result = cancelled_failure();
  for (;;) {
    std::uint64_t upto = 0;
    {
      std::unique_lock lock(mu_);
      changed_.wait_for(lock, idle_check, [&] { return stopping_ || pos == total_ || in_place_prefix() > pos; });
      if (stopping_) break;
      upto = std::min(in_place_prefix(), pos + read_block);
    }
    if (cancel_requested(cancel_)) break;
    if (pos == total_) {
      result = hash.finish();
      break;
    }
    // The wait also ends on its timeout, with nothing new to read.
    if (upto <= pos) continue;
    auto n = read_at(fd_, block.data(), static_cast<std::size_t>(upto - pos), pos);
    if (!n) {
      result = fail(n.error());
      break;
    }
    if (*n != upto - pos) {
      result = fail(std::format("lecture incomplète du fichier téléchargé: {}/{} octets", pos + *n, total_));
      break;
    }
    hash.update(std::string_view(block.data(), *n));
    pos = upto;
    hashed_.store(pos, std::memory_order_relaxed);
  }
  {
    std::lock_guard lock(mu_);
    result_ = std::move(result);
  }
  ended_.notify_all();
}

Outcome<std::string> OrderedFileHash::finish() {
  std::unique_lock lock(mu_);
  ended_.wait(lock, [this] { return result_.has_value(); });
  return *result_;
}

}  // namespace quorel::download
