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
      // open where it stopped: a line feed only at a line's end
      {"- Une pomme", "- Une pomme"},
      {"- Une po", "- Une po"},
      {"- Une pomme\n", "- Une pomme\n"},
      {"- Une pomme \n  ", "- Une pomme\n"},
      {"- Cuire à 1...", "- Cuire à 1"},
      {"Fin.\n", "Fin.\n"},
      {"```py\nx = 1\n", "```py\nx = 1\n"},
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
      {"3) Trois mots\n", true, "\"4) **Title** : …\""},
      {"- Une pomme\n", true, "as \"- item\""},
      {"- Une pomme", true, "mid list item"},
      {"- Cuire à 1...", true, "mid list item"},
      {"- Cuire à 1...", false, "au milieu d’un élément de liste"},
      {"Le prix est de 1", true, "mid-sentence"},
      {"Pour un bloc, entourez-le de ``` et", true, "mid-sentence"},
      {"````md\n```js\nx\n```", true, "inside a fenced code block"},
      {"Il fait beau", true, "mid-sentence"},
      {"Il fait beau", false, "en milieu de phrase"},
      {"- Une pomme\n", false, "« - élément »"},
      {"3. Trois mots\n", false, "« 4. **Titre** : … »"},
  };
  for (const auto& c : cases)
    EXPECT_NE(continue_hint_for(c.partial, c.english).find(c.contains), std::string::npos) << c.partial;
  EXPECT_EQ(continue_hint_for("Fin.", true), base_en);  // finished sentence: base only
}

// Finished endings in any script, marks and quotes: neither test calls them open, so they are
// neither continued nor do they hold back a compaction.
TEST(ChatUnfinished, ClosingMarksOfAnyScriptEndAReply) {
  for (const char* text :
       {"- 东京是日本的首都。", "1. 打开文件。\n2. 保存。", "- 東京タワー！", "- Il a dit « oui »",
        "- Réponse : « bien sûr ! »", "- Marque Quorel™", "- ~~Ancien prix~~", "- Site : <https://exemple.fr>",
        "- Écrire à <contact@exemple.fr>", "「はい」", "- Valeur ≥ 3 ≤ 5", "> - Une pomme", "> — Victor Hugo"}) {
    EXPECT_FALSE(looks_hard_incomplete(text)) << text;
    EXPECT_FALSE(looks_incomplete(text)) << text;
  }
  for (const char* open : {"- ~~Ancien prix", "- Il a dit l’", "> - Du pain et", "> Voir ("})
    EXPECT_TRUE(looks_incomplete(open)) << open;
}

// Three backticks are a fence only as a line of their own; a longer fence holds shorter ones.
TEST(ChatUnfinished, AFenceIsALine) {
  const Verdict cases[] = {
      {"Pour un bloc de code, entourez-le de ``` (trois accents graves).", false},
      {"````markdown\n```js\nx\n```\n````", false},
      {"````markdown\n```js\nx\n```\nFin.", true},
      {"Voici :\n```\ncode\n```\n\nFin.", false},
      {"- Exemple :\n  ```sh\n  make", true},
      {"> ```\n> x\n\nFin.", false},
      {"    ```\nFin.", false},  // indented code, no fence
  };
  for (const auto& c : cases) EXPECT_EQ(looks_hard_incomplete(c.text), c.want) << c.text;
}

// The one verdict: a length cut is open; after a natural stop the strict test; without a
// finish reason the general test, which reads list items and quotes as the strict one does.
TEST(ChatUnfinished, ReplyVerdictByEnding) {
  const struct {
    std::string text;
    Ending how;
    bool open;
  } cases[] = {
      {"Fin.", Ending::length, true},
      {"Il fait beau", Ending::natural_stop, false},
      {"Il fait beau", Ending::unknown, true},
      {"- Version 1.5", Ending::unknown, false},
      {"- Rendez-vous à 10:30", Ending::unknown, false},
      {"- Surface : 12 m²", Ending::unknown, false},
      {"> — Victor Hugo", Ending::unknown, false},
      {"- Du pain et", Ending::unknown, true},
      {"Le prix de", Ending::natural_stop, false},
      {"Le prix de", Ending::unknown, true},
  };
  for (const auto& c : cases) EXPECT_EQ(reply_is_open(c.text, c.how), c.open) << c.text;
}

}  // namespace
}  // namespace quorel::chat
