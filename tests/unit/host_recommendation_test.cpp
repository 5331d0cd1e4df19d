// The host recommendation: the parse, round and tier rule as a table, and the Linux reading
// of installed memory from sysfs memory blocks.
#include <gtest/gtest.h>

#include <fstream>

#include "host/recommendation.hpp"
#include "platform/platform.hpp"
#include "support/core_store.hpp"

namespace quorel {
namespace {

constexpr std::uint64_t GiB = 1073741824ull;

// The cast drops any fraction of a byte; 11.5 GiB is a whole number of bytes, so the halfway cases
// are exact.
std::string bytes_text(double gib) { return std::to_string(static_cast<std::uint64_t>(gib * GiB)); }

// Bytes are rounded to whole GiB and held between 1 and 512, and the tier follows from the rounded
// figure: 11.5 becomes 12 and "medium", 11.49 becomes 11 and "minimal". Surrounding whitespace and
// a plus sign are accepted. A minus sign, trailing words or a number past 64 bits give no
// recommendation, whereas the largest 64-bit value is merely capped.
TEST(HostRecommendation, FromMemoryOutput) {
  struct Case {
    std::optional<std::string> output;
    std::optional<std::uint32_t> ram_gb;
    const char* tier;
    const char* model;
  } cases[] = {
      {bytes_text(8), 8, "minimal", "gemma4-e2b-q4"},
      {bytes_text(16), 16, "medium", "gemma4-e4b-q4"},
      {bytes_text(24), 24, "high", "gemma4-26b-a4b-q4"},
      {bytes_text(48), 48, "very_high", "qwen36-27b-q4"},
      {bytes_text(96), 96, "ultra", "gemma4-31b-q8"},
      {bytes_text(11.5), 12, "medium", "gemma4-e4b-q4"},
      {bytes_text(11.49), 11, "minimal", "gemma4-e2b-q4"},
      {bytes_text(23.5), 24, "high", "gemma4-26b-a4b-q4"},  // halves round away from zero
      {"0", 1, "minimal", "gemma4-e2b-q4"},
      {bytes_text(513), 512, "ultra", "gemma4-31b-q8"},
      {"18446744073709551615", 512, "ultra", "gemma4-31b-q8"},
      {"  +17179869184\n", 16, "medium", "gemma4-e4b-q4"},
      {"", std::nullopt, nullptr, nullptr},
      {"\n", std::nullopt, nullptr, nullptr},
      {"abc", std::nullopt, nullptr, nullptr},
      {"-17179869184", std::nullopt, nullptr, nullptr},
      {"17179869184 bytes", std::nullopt, nullptr, nullptr},
      {"18446744073709551616", std::nullopt, nullptr, nullptr},
      {"\xff", std::nullopt, nullptr, nullptr},
      {std::nullopt, std::nullopt, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    HostRecommendation r = host::recommend_from_output(c.output);
    std::string label = c.output.value_or("<no output>");
    EXPECT_EQ(r.ram_gb, c.ram_gb) << label;
    // A null pointer in the table stands for an absent value and has to be tested first, since a
    // std::string can't be built from null.
    EXPECT_EQ(r.recommended_tier, c.tier ? std::optional<std::string>(c.tier) : std::nullopt) << label;
    EXPECT_EQ(r.recommended_model_id, c.model ? std::optional<std::string>(c.model) : std::nullopt) << label;
  }
}

// Without a reading the three keys stay in the object with null values; they are not left out.
TEST(HostRecommendation, JsonForms) {
  EXPECT_EQ(dump_compact(to_json(host::recommend_from_output(bytes_text(8)))),
            R"({"ram_gb":8,"recommended_tier":"minimal","recommended_model_id":"gemma4-e2b-q4"})");
  EXPECT_EQ(dump_compact(to_json(host::recommend_from_output(std::nullopt))),
            R"({"ram_gb":null,"recommended_tier":null,"recommended_model_id":null})");
}

class SysfsMemory : public ::testing::Test {
 protected:
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // code under test reads it. A second call replaces the earlier text.
  void block_size(const std::string& text) { std::ofstream(dir.path() / "block_size_bytes") << text; }
  // With nullopt the folder exists but has no "online" file, which is a different case from a
  // block marked "0".
  void block(const std::string& name, std::optional<std::string> online) {
    std::filesystem::create_directories(dir.path() / name);
    if (online) std::ofstream(dir.path() / name / "online") << *online;
  }
  coretest::Scratch dir;
};

// 24 GiB installed reads 24 GiB, where MemTotal would show about 23.5.
TEST_F(SysfsMemory, CountsOnlineBlocks) {
  // The size is hexadecimal: 0x8000000 is 128 MiB, and 192 blocks of that make 24 GiB. The four
  // folders added after the loop must not count; each would add another 128 MiB and break the
  // exact comparison.
  block_size("8000000\n");
  for (int i = 0; i < 192; ++i) block("memory" + std::to_string(i), "1\n");
  block("memory192", "0\n");
  block("memory193", std::nullopt);
  block("memoryx", "1\n");
  block("power", "1\n");
  auto bytes = platform::memory_blocks_bytes(dir.path());
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, 24 * GiB);
  EXPECT_EQ(host::recommend_from_output(std::to_string(*bytes)).recommended_tier, "high");
}

TEST_F(SysfsMemory, UnusableFolderGivesNothing) {
  EXPECT_FALSE(platform::memory_blocks_bytes(dir.path() / "missing"));
  EXPECT_FALSE(platform::memory_blocks_bytes(dir.path()));  // no block size
  block_size("zz\n");
  // An online block is in place from here on, so the bad block size alone explains the next two
  // refusals. Nothing is returned for a zero size, which matters because a reading of "0" would be
  // recommended as 1 GB.
  block("memory0", "1");
  EXPECT_FALSE(platform::memory_blocks_bytes(dir.path()));
  block_size("0\n");
  EXPECT_FALSE(platform::memory_blocks_bytes(dir.path()));
  block_size("8000000\n");
  block("memory0", "0");
  EXPECT_FALSE(platform::memory_blocks_bytes(dir.path()));  // no online block
}

// The result depends on the machine running the test, so only the presence of an answer is
// checked, not its value.
TEST(HostRecommendation, ThisMachineAnswers) {
  auto text = platform::installed_memory_text();
  ASSERT_TRUE(text);
  EXPECT_TRUE(host::parse_memory_bytes(*text));
  EXPECT_TRUE(host::host_recommendation().ram_gb);
}

}  // namespace
}  // namespace quorel
