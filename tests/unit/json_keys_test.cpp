// Repeated keys are found with the member names leading to them; other JSON reads as usual.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace quorel
