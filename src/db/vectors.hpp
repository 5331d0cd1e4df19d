// Stored vectors: little-endian 32-bit floats, 4 bytes each, no header.
#pragma once
#include <optional>
#include <string_view>
#include <vector>

namespace quorel::db {

// None when the bytes are empty or not a multiple of 4.
std::optional<std::vector<float>> unpack_f32(std::string_view bytes);
// Into bytes.size() / 4 floats at `out`; the size is the caller's to check.
void unpack_f32_to(std::string_view bytes, float* out);

}  // namespace quorel::db
