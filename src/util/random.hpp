// Identifiers, random bytes, digests and base64 (OpenSSL libcrypto).
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace quorel {

// A random version-4 UUID, lowercase and hyphenated.
std::string uuid_v4();

Result<std::vector<unsigned char>> random_bytes(std::size_t n);

std::string to_hex(const unsigned char* data, std::size_t n);

std::string sha256_hex(std::string_view data);

std::string base64_encode(std::string_view data);

}  // namespace quorel
