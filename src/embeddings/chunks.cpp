/*
 * Turns a file's text into overlapping chunks with their hashes, and packs float vectors into
 * bytes. prepare_file_chunks drives the path: chunk_texts flattens the whitespace and cuts windows
 * on character boundaries, then texts and hashes go to the store as parallel lists. A hash covers
 * the exact chunk text, so a change to the collapsing, window or step changes the hashes too.
 */
#include "embeddings/chunks.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

#include "db/words.hpp"
#include "util/random.hpp"
#include "util/text.hpp"

namespace quorel::embeddings {

std::string collapse_whitespace(std::string_view raw) {
  std::string lossy;
  // raw is only a view, so the repaired copy lives in lossy until the loop is done.
  if (!text::is_valid_utf8(raw)) raw = lossy = text::utf8_lossy(raw);
  std::string out;
  out.reserve(raw.size());
  for (std::string_view piece : db::split_whitespace(raw)) {
    if (!out.empty()) out += ' ';
    out.append(piece);
  }
  return out;
}

std::vector<std::string> chunk_texts(std::string_view content) {
  const std::string flat = collapse_whitespace(content);
  if (flat.empty()) return {};
  // Byte offset of every character, plus the end.
  std::vector<std::size_t> at;
  at.reserve(flat.size() + 1);
  for (std::size_t i = 0; i < flat.size();) {
    at.push_back(i);
    text::next_char(flat, i);
  }
  const std::size_t length = at.size();
  // The end offset makes at[length] valid, which a window reaching the last character reads.
  at.push_back(flat.size());
  if (length <= chunk_window_chars) return {flat};
  std::vector<std::string> chunks;
  // For 1000 characters the windows are 0-480, 416-896 and 832-1000. The fortieth starts at 16224,
  // so text past character 16704 gets no chunk.
  for (std::size_t start = 0; chunks.size() < max_chunks_per_file; start += chunk_step_chars) {
    const std::size_t end = std::min(start + chunk_window_chars, length);
    std::string_view window = text::trim(std::string_view(flat).substr(at[start], at[end] - at[start]));
    if (!window.empty()) chunks.emplace_back(window);
    // Stops once the end is covered: with 890 characters, a third window would only repeat the
    // last 58 of the second.
    if (start + chunk_window_chars >= length) break;
  }
  return chunks;
}

std::string content_hash(std::string_view text) { return sha256_hex(text); }

std::string packing_f32(const std::vector<float>& values) {
  std::string out;
  out.reserve(values.size() * 4);
  for (float v : values) {
    std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
    // Shifting puts the low byte first whatever the host's byte order: 1.0f, 0x3F800000, becomes
    // 00 00 80 3F.
    for (int b = 0; b < 4; ++b) out += static_cast<char>((bits >> (8 * b)) & 0xFF);
  }
  return out;
}

std::string truncate(std::string_view raw, std::size_t n) {
  std::string lossy;
  if (!text::is_valid_utf8(raw)) raw = lossy = text::utf8_lossy(raw);
  return std::string(text::cut_chars(text::trim(raw), n));
}

Status prepare_file_chunks(Db& db, std::string_view file_id, std::string_view content) {
  std::vector<std::string> texts = chunk_texts(content);
  std::vector<std::string> hashes;
  hashes.reserve(texts.size());
  for (const auto& t : texts) hashes.push_back(content_hash(t));
  return db.replace_file_chunks(file_id, texts, hashes);
}

}  // namespace quorel::embeddings
