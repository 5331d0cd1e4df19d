// How stored file texts become chunks: whitespace collapsed, windows of 480 characters every
// 416 (64 overlap), at most 40 per file; each chunk hashed (SHA-256, lowercase hex); vectors
// packed as little-endian f32. Pure, except prepare_file_chunks (one store call).
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "db/db.hpp"

namespace quorel::embeddings {

inline constexpr std::size_t chunk_window_chars = 480;
inline constexpr std::size_t chunk_step_chars = 416;
inline constexpr std::size_t max_chunks_per_file = 40;

// Runs of Unicode whitespace become one space; no leading or trailing whitespace.
std::string collapse_whitespace(std::string_view text);

// The chunk texts of a file's content, in order; none for blank content.
std::vector<std::string> chunk_texts(std::string_view content);

std::string content_hash(std::string_view text);

// Each value as 4 little-endian bytes of an IEEE-754 float, nothing else.
std::string packing_f32(const std::vector<float>& values);

// Whitespace trimmed at both ends, then the first n characters (nothing trimmed after the cut).
std::string truncate(std::string_view text, std::size_t n);

// Replaces the file's chunk rows with those of its content (none for blank content).
Status prepare_file_chunks(Db& db, std::string_view file_id, std::string_view content);

}  // namespace quorel::embeddings
