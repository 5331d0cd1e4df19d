// Repeated keys are found with the member names leading to them; other JSON reads as usual.
#include <gtest/gtest.h>

#include <chrono>
#include <format>

#include "util/json_keys.hpp"

namespace quorel {
namespace {

using Path = std::vector<std::string>;

TEST(JsonKeys, FindsTheFirstRepeatedKey) {
  const struct {
    const char* text;
    std::optional<Path> want;
  } cases[] = {
      {R"({"kind":"invoke","args":{"messages":[{"role":"user","content":"a","role":"system"}]}})",
       Path{"args", "messages", "role"}},
      {R"({"a":1,"a":2})", Path{"a"}},
      {R"({"a":{"b":1},"c":{"b":2}})", std::nullopt},
      {R"([{"x":1},{"x":2}])", std::nullopt},
      {R"({"args":{"m":[[{"k":1,"k":1}]]},"z":1,"z":2})", Path{"args", "m", "k"}},
  };
  for (const auto& c : cases) {
    auto w = parse_json_watching_duplicates(c.text);
    EXPECT_FALSE(w.value.is_discarded()) << c.text;
    EXPECT_EQ(w.duplicate, c.want) << c.text;
  }
  EXPECT_TRUE(parse_json_watching_duplicates("{broken").value.is_discarded());
}

// Read like the library's own parser: order kept, the last of two equal keys wins in the
// first one's place, numbers, strings and nesting alike.
TEST(JsonKeys, BuildsWhatTheLibraryBuilds) {
  for (const char* text : {R"({"b":1,"a":[1,-2,3.5e3,"x",null,true,{}],"b":{"c":[[]]},"d":"é\u0000"})",
                           R"([{"k":1,"j":2,"k":3},[],18446744073709551615,-9223372036854775808])", "\"top\"", "0"}) {
    auto mine = parse_json_watching_duplicates(text).value;
    auto theirs = Json::parse(text);
    EXPECT_EQ(dump_compact(mine), dump_compact(theirs)) << text;
  }
  for (const char* text : {"", "{", R"({"a":})", R"({"a":1,})", "[1] 2", "\"\xff\""})
    EXPECT_TRUE(parse_json_watching_duplicates(text).value.is_discarded()) << text;
}

// An object's members are added in constant time: 200,000 keys took minutes when each new key
// was looked up in the member list (a linear read takes well under a second).
TEST(JsonKeys, ManyKeysInOneObjectReadInLinearTime) {
  std::string text = "{";
  constexpr int keys = 200'000;
  for (int i = 0; i < keys; ++i) text += std::format("{}\"k{}\":{}", i ? "," : "", i, i);
  text += R"(,"k7":"again"})";
  auto start = std::chrono::steady_clock::now();
  auto w = parse_json_watching_duplicates(text);
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(w.value.is_object());
  EXPECT_EQ(w.value.size(), std::size_t{keys});
  EXPECT_EQ(w.value.begin().key(), "k0");
  EXPECT_EQ(w.value["k7"], "again");
  EXPECT_EQ(w.duplicate, Path{"k7"});
  EXPECT_LT(took, std::chrono::seconds(10));
}

}  // namespace
}  // namespace quorel
