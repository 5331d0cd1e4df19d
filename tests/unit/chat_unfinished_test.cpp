// Cut replies: their stored form, the text they are continued from, and the server's echo of
// that text at the start of a continuation: tables of cases.
#include <gtest/gtest.h>

#include <vector>

#include "chat/unfinished.hpp"
#include "util/text.hpp"

namespace quorel::chat {
namespace {

const std::string fffd = "\xEF\xBF\xBD";

TEST(ChatUnfinished, OnlyAnOrdinaryStopEndsAReply) {
  EXPECT_TRUE(ends_reply(Ending::natural_stop));
  EXPECT_FALSE(ends_reply(Ending::length));
  EXPECT_FALSE(ends_reply(Ending::unknown));
}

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

// What a continuation keeps of the pieces the server streams: the echo of the continued text
// passed over however it is split, the rest kept as sent.
TEST(ChatUnfinished, TheEchoOfTheContinuedTextIsPassedOver) {
  const struct {
    std::string continued;
    std::vector<std::string> pieces;
    std::string kept;
  } cases[] = {
      {"Bonjour, je suis trans", {"Bonjour, je suis transcheck", " et plus."}, "check et plus."},
      {"Bonjour, je suis trans", {"Bonjour, je suis trans", "check"}, "check"},
      {"Bonjour, je suis trans", {"Bonjour, ", "je suis ", "trans", "porteur."}, "porteur."},
      {"東", {"東", "京です。"}, "京です。"},
      {"Réponse :", {"Réponse : oui"}, " oui"},
      {"- ", {"- Rapide"}, "Rapide"},
      // a server that does not echo: its pieces are the new text
      {"Bonjour, je suis trans", {"porteur."}, "porteur."},
      {"Bonjour, je suis trans", {"Bon", "soir."}, "Bonsoir."},
      {"", {"Bonjour"}, "Bonjour"},
      // the echo alone: nothing new
      {"Fin", {"Fin"}, ""},
  };
  for (const auto& c : cases) {
    PrefillEcho echo(c.continued);
    std::string kept;
    for (const auto& p : c.pieces) kept += echo.after_echo(p);
    EXPECT_EQ(kept, c.kept) << c.continued << " | " << c.pieces.front();
  }
}

}  // namespace
}  // namespace quorel::chat
