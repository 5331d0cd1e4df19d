/*
 * Computes SHA-256 digests piece by piece through libcrypto, and extracts one from an entity tag.
 * A whole file is read block by block into the same hasher that callers can feed directly, so
 * memory use does not grow with the file. Bytes must be fed in file order, since the digest
 * depends on it.
 */
#include "download/sha256.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <vector>

#include "download/progress.hpp"
#include "util/fd.hpp"
#include "util/random.hpp"
#include "util/system_error.hpp"

namespace quorel::download {

void Sha256::CtxFree::operator()(evp_md_ctx_st* ctx) const { EVP_MD_CTX_free(ctx); }

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  // Only a failed allocation can make these fail; a download cannot go on without its digest.
  if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::string_view bytes) {
  if (!bytes.empty()) EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size());
}

std::string Sha256::finish() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx_.get(), digest, &length);
  // A finalised context takes no more data until it is initialised again; this lets the next
  // update begin a new digest.
  EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr);
  return to_hex(digest, length);
}

Outcome<std::string> file_sha256(const std::filesystem::path& file, const std::atomic<bool>* cancel) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(os_error_text(errno));
  Sha256 hash;
  std::vector<char> block(1 << 20);
  for (;;) {
    // Checked before each block, so a cancellation waits for at most one read and one update.
    if (cancel && cancel->load(std::memory_order_acquire)) {
      ::close(fd);
      return fail_as(ErrorKind::cancelled, download_cancelled_text);
    }
    auto n = read_some(fd, block.data(), block.size());
    if (!n) {
      ::close(fd);
      return fail(n.error());
    }
    if (*n == 0) break;
    // Only the bytes just read are hashed: after a short read the rest of the block still holds
    // older data.
    hash.update(std::string_view(block.data(), *n));
  }
  ::close(fd);
  return hash.finish();
}

std::optional<std::string> sha256_from_etag(std::string_view etag) {
  // 66 is 64 digits plus two quotes.
  if (etag.size() != 66 || etag.front() != '"' || etag.back() != '"') return std::nullopt;
  std::string hex;
  for (char c : etag.substr(1, 64)) {
    // Folded to lowercase so that the result can be compared directly with the text finish
    // returns.
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    hex.push_back(c);
  }
  return hex;
}

}  // namespace quorel::download
