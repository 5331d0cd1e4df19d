// Unfinished-reply detection, continuation preparation and hints: tables of cases.
#include <gtest/gtest.h>

#include "chat/unfinished.hpp"

namespace quorel::chat {
namespace {

struct Verdict {
  std::string text;
  bool want;
};

TEST(ChatUnfinished, LooksIncomplete) {
  const Verdict cases[] = {
      {"C'est fini.", false},        {"Vraiment ?", false},         {"Super !", false},
      {"Il a dit \"oui\"", false},   {"Il a dit « oui »", false},   {"Voir exemple.com", false},
      {"Voir https://x.org/a", false}, {"La liste:", true},         {"   ", false},
      {"Il fait beau", true},        {"Version 12", true},          {"Un, deux,", true},
      {"Le prix de", true},          {"Le café avec", true},        {"Fin;", false},
      {"Taux 5%", false},            {"Gras **", true},             {"Texte *", true},
      {"```\ncode", true},
      // A final "*" is unfinished only while the last line's emphasis is open.
      {"**Bon appétit !**", false},  {"Le total est **42**", false}, {"Un mot *en italique*", false},
      {"Titre\n**Bon** et *", true}, {"Fin *a* et **b** *", true}, {"**Bon**\n*Servez chaud*", false},
      // Finished list items: a "* " bullet is not counted as an emphasis mark.
      {"- Le total est **42**", false}, {"* Servir **bien frais**", false}, {"- Total : 12 €", false},
      {"- lancez `make`", false},
  };
  for (const auto& c : cases) EXPECT_EQ(looks_incomplete(c.text), c.want) << c.text;
}

TEST(ChatUnfinished, LooksHardIncomplete) {
  const Verdict cases[] = {
      {"", false},
      {"Suite...", true},
      {"Suite\xE2\x80\xA6", true},
      {"```py\nx = 1.", true},
      {"```py\nx = 1\n```", false},
      {"Le total est **42**", false},  // closed bold
      {"Le total est **", true},       // open bold
      {"Un **gras** puis **", true},
      {"| a | b |\n| 1 | 2 |", false},  // a finished table row
      {"colonne |", true},
      {"Titre #", true},
      {"Voir (", true},
      {"Liste :", true},
      {"- a\n-", true},
      {"- a\n2.", true},
      {"- Une pomme", false},
      {"- Du pain et", true},
      {"- ab", true},
      {"Il fait beau", false},
  };
  for (const auto& c : cases) EXPECT_EQ(looks_hard_incomplete(c.text), c.want) << c.text;
}

TEST(ChatUnfinished, Connectors) {
  const Verdict cases[] = {
      {"du pain AVEC", true}, {"le mot de.", false}, {"le nom de l’", true}, {"avant d'", true},
      {"un, deux,", true},    {"a-", true},          {"et/", true},          {"la maison", false},
      {"vers à", true},       {"À", true},          {"the", true},          {"", false},
      {"xl'", false},         {"pourquoi", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ends_with_incomplete_connector(c.text), c.want) << c.text;
}

TEST(ChatUnfinished, UrlOrDomain) {
  const Verdict cases[] = {
      {"voir example.com", true},  {"voir example.com)", true}, {"voir example.com»", true},
      {"version 1.5", false},      {"voir example.com.", false}, {"www.x", true},
      {"HTTP://A", true},          {"", false},                  {".com", false},
      {"a_b.com", false},          {"sous-domaine.exemple.fr", true},
  };
  for (const auto& c : cases) EXPECT_EQ(ends_like_url_or_domain(c.text), c.want) << c.text;
}

TEST(ChatUnfinished, ListItemComplete) {
  const Verdict cases[] = {
      {"- ab", false},        {"- Liste :", true},   {"-", false},           {"3.", false},
      {"- Une pomme", true},  {"- Du pain et", false}, {"2) Trois mots", true}, {"03. ab", true},
      {"- pomme,", false},    {"", false},
      // An amount, closed emphasis or closed code ends an item; open ones do not.
      {"- Le total est **42**", true}, {"- Total : 12 €", true},     {"- Hausse de 5 %", true},
      {"- Servir **bien frais**", true}, {"* Servir _frais_", true},  {"- lancez `make`", true},
      {"- Cuire à 180°", true},       {"- Prix en $", true},          {"- Le total est **", false},
      {"- lancez ``", false},         {"- Servir **bien** *", false},
      {"- €", false},                 {"- ab **", false},
  };
  for (const auto& c : cases) EXPECT_EQ(list_item_looks_complete(c.text), c.want) << c.text;
}

TEST(ChatUnfinished, PreparePartial) {
  const struct {
    std::string in, want;
  } cases[] = {
      {"Texte... \xE2\x80\xA6  ", "Texte"},
      {"Voici:", "Voici: "},
      {"**Titre :**", "**Titre :** "},
      {"- Une pomme", "- Une pomme\n"},
      {"- Une po", "- Une po\n"},
      {"- Du pain et", "- Du pain et"},
      {"... \xE2\x80\xA6 ...", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(prepare_partial_for_continue(c.in), c.want) << c.in;
}

TEST(ChatUnfinished, ContinueHints) {
  const std::string base_en =
      "Continue exactly from where you left off. No preamble, title, or apology. Do not repeat text already written. "
      "Never output \"...\" or \"…\". Respect markdown: spaces after ** and newlines before new list items.";
  EXPECT_EQ(continue_hint_for("", true), base_en);
  EXPECT_TRUE(continue_hint_for("", false).starts_with("Continuez exactement"));
  const struct {
    std::string partial;
    bool english;
    std::string contains;
  } cases[] = {
      {"```py\nx =", true, "inside a fenced code block"},
      {"**Préparation :**", true, "bold heading ending with a colon"},
      {"- a\n-", true, "only a list marker"},
      {"- Du pain et", true, "mid list item"},
      {"3) Trois mots", true, "\"4) **Title** : …\""},
      {"- Une pomme", true, "as \"- item\""},
      {"Il fait beau", true, "mid-sentence"},
      {"Il fait beau", false, "en milieu de phrase"},
      {"- Une pomme", false, "« - élément »"},
      {"3. Trois mots", false, "« 4. **Titre** : … »"},
  };
  for (const auto& c : cases)
    EXPECT_NE(continue_hint_for(c.partial, c.english).find(c.contains), std::string::npos) << c.partial;
  EXPECT_EQ(continue_hint_for("Fin.", true), base_en);  // finished sentence: base only
}

}  // namespace
}  // namespace quorel::chat
