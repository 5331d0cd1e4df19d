// Cut replies: their stored form and the text they are continued from: tables of cases.
#include <gtest/gtest.h>

#include <vector>

#include "chat/unfinished.hpp"
#include "util/text.hpp"

namespace quorel::chat {
namespace {

const std::string fffd = "\xEF\xBF\xBD";

// The mark goes on whatever the text ends with, so that taking it off gives the text back.
TEST(ChatUnfinished, ACutReplyIsStoredWithItsMarkAndContinuedWithoutIt) {
  const struct {
    std::string text, stored;
  } cases[] = {
      {"Il était une fois", "Il était une fois..."},
      {"Bonjour  \n", "Bonjour..."},
      {"Il hésita\xE2\x80\xA6", "Il hésita\xE2\x80\xA6..."},
      {"Attendez...", "Attendez......"},
      {"Réponse :", "Réponse :..."},
      {"东京是日本", "东京是日本..."},
      {"", ""},
      {" \n\t", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(with_cut_mark(c.text), c.stored) << c.text;
    if (!c.stored.empty()) {
      EXPECT_EQ(continued_text(c.stored, true), text::trim_end(c.text)) << c.text;
    }
  }
}

TEST(ChatUnfinished, TheTextAReplyIsContinuedFrom) {
  const struct {
    std::string stored;
    bool unfinished;
    std::string want;
  } cases[] = {
      {"- Cuire à 1...", true, "- Cuire à 1"},
      {"Je vous souhaite une excellente journée\xE2\x80\xA6", false, "Je vous souhaite une excellente journée\xE2\x80\xA6"},
      {"Attendez...", false, "Attendez..."},  // the model's own dots, in a reply recorded finished
      {"Attendez......", true, "Attendez..."},
      {"Caf" + fffd, true, "Caf"},
      {"Caf" + fffd + fffd + "...", true, "Caf"},
      {"", true, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(continued_text(c.stored, c.unfinished), c.want) << c.stored;
}

TEST(ChatUnfinished, WholeCharacters) {
  EXPECT_EQ(whole_characters("Caf" + fffd), "Caf");
  EXPECT_EQ(whole_characters(fffd + "x"), fffd + "x");  // only at the end
  EXPECT_EQ(whole_characters("東京"), "東京");
  EXPECT_EQ(whole_characters(fffd + fffd), "");
}

}  // namespace
}  // namespace quorel::chat
