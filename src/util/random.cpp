/*
 * Wraps libcrypto: random_bytes reports failure to its caller, while uuid_v4 has no error to
 * return and aborts instead. to_hex writes the digits for both the UUID and the digest.
 */
#include "util/random.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

namespace quorel {

Result<std::vector<unsigned char>> random_bytes(std::size_t n) {
  std::vector<unsigned char> out(n);
  if (n && RAND_bytes(out.data(), static_cast<int>(n)) != 1) return fail("générateur aléatoire indisponible");
  return out;
}

std::string to_hex(const unsigned char* data, std::size_t n) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

std::string uuid_v4() {
  unsigned char b[16];
  // RAND_bytes only fails when the system has no entropy source at all.
  if (RAND_bytes(b, sizeof b) != 1) std::abort();
  // Four bits of byte 6 hold the version and two of byte 8 the variant: 0xAB becomes 0x4B in the
  // first, 0xFF becomes 0xBF in the second.
  b[6] = (b[6] & 0x0F) | 0x40;
  b[8] = (b[8] & 0x3F) | 0x80;
  std::string h = to_hex(b, sizeof b);
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" +
         h.substr(20);
}

std::string sha256_hex(std::string_view data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  return to_hex(digest, sizeof digest);
}

std::string base64_encode(std::string_view data) {
  // Each started group of 3 bytes takes 4 characters: 4 bytes give 4 * (6 / 3) = 8.
  // EVP_EncodeBlock also writes a final NUL, which lands on the string's own terminator.
  std::string out(4 * ((data.size() + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
  out.resize(n);
  return out;
}

}  // namespace quorel
