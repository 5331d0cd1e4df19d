// The server's echo of the continued text at the start of a continuation, as each chat
// template lays it out: passed over however it is split and whatever blanks the template
// dropped at its ends, so the reply so far and the new text join exactly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chat/prefill_echo.hpp"

namespace quorel::chat {
namespace {

std::string kept_of(const std::string& continued, const std::vector<std::string>& pieces) {
  PrefillEcho echo(continued);
  std::string kept;
  for (const auto& p : pieces) kept += echo.after_echo(p);
  return kept;
}

TEST(ChatPrefillEcho, TheEchoOfTheContinuedTextIsPassedOver) {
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
  for (const auto& c : cases)
    EXPECT_EQ(kept_of(c.continued, c.pieces), c.kept) << c.continued << " | " << c.pieces.front();
}

// A template that trims a message repeats the reply without its blanks: the repeat still goes,
// and only what the model adds after it is kept. Blanks the reply already ends with are not
// written twice when the model writes them again.
TEST(ChatPrefillEcho, AnEchoWithoutTheBlanksTheTemplateDroppedIsPassedOver) {
  const struct {
    std::string continued;
    std::vector<std::string> pieces;
    std::string kept;
  } cases[] = {
      {"  Espace devant", {"Espace devant", " la porte."}, " la porte."},
      {"  Espace devant", {"Espace", " devant la porte."}, " la porte."},
      {"  Espace devant", {"  Espace devant", " la porte."}, " la porte."},
      {"  Espace devant", {" Espace devant la porte."}, " la porte."},
      {"\n\n# Titre", {"# Titre", "\n\nTexte"}, "\n\nTexte"},
      {"Fin  ", {"Fin", " et suite"}, "et suite"},
      {"Fin\n\n", {"Fin", "\n\nSuite"}, "Suite"},
      {"Fin\n\n", {"Fin\n", "\nSuite"}, "Suite"},
      {"Fin\n\n", {"Fin\n\n", "\nSuite"}, "\nSuite"},
      {"Fin\n\n", {"Fin", "Suite"}, "Suite"},
      {"  Liste :\n\n", {"Liste :", "\n\n- un"}, "- un"},
      // the echo without its blanks, alone: nothing new
      {"  Espace devant  ", {"Espace devant"}, ""},
      {"  Espace devant", {"Espace dev"}, ""},
      // a stream that does not repeat the reply is new text, blanks and all
      {"  Espace devant", {"Autre chose"}, "Autre chose"},
      {"  Espace devant", {"Espace", " de travail"}, "Espace de travail"},
      {"  Espace devant", {"\n", "Autre"}, "\nAutre"},
      {"Fin", {"  Fin"}, "  Fin"},
  };
  for (const auto& c : cases) {
    std::string label = c.continued + " | ";
    for (const auto& p : c.pieces) label += "[" + p + "]";
    EXPECT_EQ(kept_of(c.continued, c.pieces), c.kept) << label;
  }
}

}  // namespace
}  // namespace quorel::chat
