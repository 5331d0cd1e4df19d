/*
 * Keeps one process-wide set of normalised paths: claim_file inserts a key and the claim's
 * destructor erases it, both under claims_mu.
 */
#include "download/claims.hpp"

#include <mutex>
#include <set>

namespace quorel::download {
namespace {

std::mutex claims_mu;
std::set<std::filesystem::path>& claimed() {
  static std::set<std::filesystem::path> paths;
  return paths;
}

}  // namespace

// A moved-from path need not be empty; left filled, its destructor would release a key the new
// claim still holds.
FileClaim::FileClaim(FileClaim&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }

FileClaim::~FileClaim() {
  if (path_.empty()) return;
  std::lock_guard lock(claims_mu);
  claimed().erase(path_);
}

std::optional<FileClaim> claim_file(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path key = std::filesystem::absolute(path, ec).lexically_normal();
  if (ec) key = path.lexically_normal();
  std::lock_guard lock(claims_mu);
  if (!claimed().insert(key).second) return std::nullopt;
  return FileClaim(std::move(key));
}

}  // namespace quorel::download
