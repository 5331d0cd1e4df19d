// SHA-256 of a byte stream fed in order (libcrypto's EVP), and of a whole file read back.
// A hasher is used by one thread at a time.
#pragma once
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.hpp"

struct evp_md_ctx_st;

namespace quorel::download {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;

  void update(std::string_view bytes);
  // Lowercase hexadecimal digest of everything fed so far; the hasher starts over afterwards.
  std::string finish();

 private:
  struct CtxFree {
    void operator()(evp_md_ctx_st* ctx) const;
  };
  std::unique_ptr<evp_md_ctx_st, CtxFree> ctx_;
};

// The file's digest, read in blocks; stops with "téléchargement annulé" (kind cancelled) when
// the flag (may be null) is set meanwhile. Errors: the system's text.
Outcome<std::string> file_sha256(const std::filesystem::path& file, const std::atomic<bool>* cancel = nullptr);

// The 64 lowercase hexadecimal characters of a SHA-256 named by an entity tag such as
// "\"9f86…\"" (quotes required, case ignored); none for any other value, a weak tag included.
std::optional<std::string> sha256_from_etag(std::string_view etag);

}  // namespace quorel::download
