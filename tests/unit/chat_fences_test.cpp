// The fence reader the emoji removal relies on: three backticks are a fence only as a line of
// their own, a longer fence holds shorter ones, and indented backticks are code, not a fence.
#include <gtest/gtest.h>

#include "chat/fences.hpp"

namespace quorel::chat {
namespace {

bool open_at_end(std::string_view text) {
  FenceReader reader;
  for (std::size_t from = 0;;) {
    const std::size_t lf = text.find('\n', from);
    reader.read(text.substr(from, lf == std::string_view::npos ? std::string_view::npos : lf - from));
    if (lf == std::string_view::npos) return reader.in_code();
    from = lf + 1;
  }
}

TEST(ChatFences, AFenceIsALine) {
  const struct {
    std::string text;
    bool open;
  } cases[] = {
      {"Pour un bloc de code, entourez-le de ``` (trois accents graves).", false},
      {"````markdown\n```js\nx\n```\n````", false},
      {"````markdown\n```js\nx\n```\nFin.", true},
      {"Voici :\n```\ncode\n```\n\nFin.", false},
      {"- Exemple :\n  ```sh\n  make", true},
      {"> ```\n> x\n\nFin.", false},
      {"    ```\nFin.", false},
      {"```py\nx = 1", true},
  };
  for (const auto& c : cases) EXPECT_EQ(open_at_end(c.text), c.open) << c.text;
}

}  // namespace
}  // namespace quorel::chat
