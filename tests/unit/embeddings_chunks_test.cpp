// Chunk windows, content hashes, vector packing and input cutting.
#include <gtest/gtest.h>

#include "embeddings/chunks.hpp"
#include "support/db_fixture.hpp"
#include "util/text.hpp"

namespace quorel {
namespace {

using embeddings::chunk_texts;

// A text of n characters without whitespace where every position is recognisable; "é" makes
// sure windows count characters, not bytes.
std::string letters(std::size_t n) {
  // Position 3 and every seventh one after it hold the two-byte "é", the others a letter picked by
  // index, so letters(6) is "abcéef". The pattern repeats only after 182 characters, so windows
  // starting 416 apart begin at different points of it.
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += (i % 7 == 3) ? std::string("é") : std::string(1, char('a' + i % 26));
  return out;
}

std::size_t chars(const std::string& s) { return text::count_chars(s); }

// Windows hold 480 characters and start 416 apart, so neighbours share 64. Another one starts only
// while text remains past the end of the last: 896 is 416 + 480 and needs two, while 897 opens a
// third at 832 with 65 characters.
TEST(ChunkWindows, TableOfLengths) {
  struct Case {
    std::size_t length;
    std::vector<std::pair<std::size_t, std::size_t>> windows;  // (start, length) in characters
  } cases[] = {
      {0, {}},
      {1, {{0, 1}}},
      {480, {{0, 480}}},
      {481, {{0, 480}, {416, 65}}},
      {896, {{0, 480}, {416, 480}}},
      {897, {{0, 480}, {416, 480}, {832, 65}}},
      {1000, {{0, 480}, {416, 480}, {832, 168}}},
  };
  for (const auto& c : cases) {
    const std::string text = letters(c.length);
    auto chunks = chunk_texts(text);
    ASSERT_EQ(chunks.size(), c.windows.size()) << c.length;
    for (std::size_t k = 0; k < chunks.size(); ++k) {
      // cut_chars returns a prefix counted in characters; its size in bytes is then the offset
      // where the window begins.
      std::string_view from = text::cut_chars(text, c.windows[k].first);
      std::string expected(text::cut_chars(std::string_view(text).substr(from.size()), c.windows[k].second));
      EXPECT_EQ(chunks[k], expected) << c.length << " window " << k;
    }
  }
}

TEST(ChunkWindows, AtMostFortyChunksAndWhitespaceCollapsed) {
  const std::string long_text = letters(30'000);
  auto chunks = chunk_texts(long_text);
  ASSERT_EQ(chunks.size(), 40u);
  // The fortieth chunk starts at 39 * 416 = 16,224 and is a full 480 characters, so the text from
  // 16,704 on is in no chunk.
  std::string_view before_last = text::cut_chars(long_text, 16'224);
  EXPECT_TRUE(std::string_view(long_text).substr(before_last.size()).starts_with(chunks.back()));
  EXPECT_EQ(chars(chunks.back()), 480u);

  EXPECT_EQ(chunk_texts(" \t\n\u00a0 \r\n"), std::vector<std::string>{});
  EXPECT_EQ(chunk_texts("  un\tdeux\n\n trois\u00a0\u2003quatre  "), std::vector<std::string>{"un deux trois quatre"});
  EXPECT_EQ(embeddings::collapse_whitespace("a\xff  b"), "a\uFFFD b");
  // A window that begins or ends on the collapsed space is trimmed.
  std::string spaced = letters(416) + " " + letters(200);
  // The second window starts at 416, right on the space: 201 characters before trimming, 200
  // after.
  auto two = chunk_texts(spaced);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(chars(two[1]), 200u);
}

TEST(ChunkHashAndPacking, KnownValues) {
  EXPECT_EQ(embeddings::content_hash(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(embeddings::content_hash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Four bytes per float, lowest first: 1.0f is 0x3f800000. The length 8 is needed because the
  // literal starts with a zero byte, where a C string would end.
  EXPECT_EQ(embeddings::packing_f32({1.0f, -2.5f}), std::string("\x00\x00\x80\x3f\x00\x00\x20\xc0", 8));
  EXPECT_EQ(embeddings::packing_f32({}), "");
  EXPECT_EQ(embeddings::packing_f32(std::vector<float>(768, 0.5f)).size(), 3072u);
}

TEST(ChunkInputs, TruncateTrimsThenCuts) {
  EXPECT_EQ(embeddings::truncate("  abc  ", 2), "ab");
  EXPECT_EQ(embeddings::truncate("  abc  ", 10), "abc");
  // The cut comes after the trim and nothing trims again, so a space at the cut stays.
  EXPECT_EQ(embeddings::truncate("ab cd", 3), "ab ");
  EXPECT_EQ(embeddings::truncate("ééé", 2), "éé");
}

class FileChunks : public testing::StoreTest {};

TEST_F(FileChunks, BlankContentRemovesEarlierChunks) {
  auto root = *db().insert_source_root("/r", "r", "global");
  ASSERT_TRUE(db().apply_source_file_updates(root.id, {{"/r/a.txt", "a.txt", "x", 1, 1}}, {}));
  std::string id = db().list_files_missing_chunks(10)->at(0).first;
  ASSERT_TRUE(embeddings::prepare_file_chunks(db(), id, letters(1000)));
  auto pending = *db().list_chunks_missing_embedding(10, {});
  ASSERT_EQ(pending.size(), 3u);
  EXPECT_EQ(testing::sql_scalar(testing::shared_store_file(), testing::shared_store_key(),
                                "SELECT content_hash FROM source_chunks WHERE chunk_idx = 0"),
            embeddings::content_hash(pending[0].text));
  // Blank content is a success that leaves the file with no chunks, so the three from the first
  // call must be gone.
  ASSERT_TRUE(embeddings::prepare_file_chunks(db(), id, " \n "));
  EXPECT_TRUE(db().list_chunks_missing_embedding(10, {})->empty());
}

}  // namespace
}  // namespace quorel
