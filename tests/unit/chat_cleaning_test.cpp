// Reply cleaning: one table of cases per function.
#include <gtest/gtest.h>

#include "chat/cleaning.hpp"
#include "chat/emoji_removal.hpp"

namespace quorel::chat {
namespace {

struct TextCase {
  std::string in, want;
};

TEST(ChatCleaning, StripEmojis) {
  const TextCase cases[] = {
      {"", ""},
      {"1\xEF\xB8\x8F\xE2\x83\xA3 choix", "1 choix"},                       // keycap keeps the digit
      {"#\xEF\xB8\x8F\xE2\x83\xA3 et 2\xE2\x83\xA3", "\\# et 2"},  // a keycap "#" opening a line opens no heading
      {"je \xE2\x9D\xA4\xEF\xB8\x8F toi", "je  toi"},                        // heart + selector, spaces stay
      {"famille \xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7 ok", "famille  ok"},
      {"\xF0\x9F\x9A\x80 go \xF0\x9F\x98\x80", " go "},                      // rocket, grinning face
      {"\xC2\xA9 \xC2\xAE \xE2\x84\xA2", "\xC2\xA9 \xC2\xAE \xE2\x84\xA2"},  // (c) (r) tm kept
      {"\xF0\x9F\x80\xB0\xF0\x9F\x99\x90", "\xF0\x9F\x80\xB0\xF0\x9F\x99\x90"},  // U+1F030, U+1F650 kept
      {"caf\xC3\xA9 \xE2\x80\x94 fin", "caf\xC3\xA9 \xE2\x80\x94 fin"},
      // text symbols are not emoji: check marks, arrows, flat, stars, boxes, prompts
      {"\xE2\x9C\x93 \xE2\x9C\x97 A \xE2\x86\x94 B Si\xE2\x99\xAD \xE2\x98\x85\xE2\x98\x85\xE2\x98\x86 \xE2\x98\x90 \xE2\x98\x91 "
       "\xE2\x9D\xAF \xE2\x9E\x9C \xE3\x80\xB0",
       "\xE2\x9C\x93 \xE2\x9C\x97 A \xE2\x86\x94 B Si\xE2\x99\xAD \xE2\x98\x85\xE2\x98\x85\xE2\x98\x86 \xE2\x98\x90 \xE2\x98\x91 "
       "\xE2\x9D\xAF \xE2\x9E\x9C \xE3\x80\xB0"},
      // the same asked to show as emoji go, with their selector
      {"\xE2\x98\x91\xEF\xB8\x8F fait \xE2\x86\x94\xEF\xB8\x8F", " fait "},
      {"\xE2\xAD\x90 \xE2\x9C\x85", " "},                                    // star, check button: emoji
      {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD ok \xE2\x98\x9D\xF0\x9F\x8F\xBD", " ok "},  // skin tones
      {"\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7 France", " France"},               // flag
      {"\xF0\x9F\x8F\xB4\xF3\xA0\x81\xA7\xF3\xA0\x81\xA2\xF3\xA0\x81\xA5\xF3\xA0\x81\xAE\xF3\xA0\x81\xA7\xF3\xA0\x81\xBF!", "!"},
      // a joiner outside an emoji sequence belongs to its script
      {"\xE0\xA4\x95\xE0\xA5\x8D\xE2\x80\x8D\xE0\xA4\xB7", "\xE0\xA4\x95\xE0\xA5\x8D\xE2\x80\x8D\xE0\xA4\xB7"},
      // code is never changed
      {"`print(\"\xE2\x98\x85\" * 5)` et `\xF0\x9F\x9A\x80` \xF0\x9F\x9A\x80", "`print(\"\xE2\x98\x85\" * 5)` et `\xF0\x9F\x9A\x80` "},
      {"``a ` \xF0\x9F\x9A\x80`` \xF0\x9F\x9A\x80", "``a ` \xF0\x9F\x9A\x80`` "},
      {"`deux\nlignes \xF0\x9F\x9A\x80`", "`deux\nlignes \xF0\x9F\x9A\x80`"},
      {"```py\nx = \"\xF0\x9F\x9A\x80\"\n\n```\n\xF0\x9F\x9A\x80 fin", "```py\nx = \"\xF0\x9F\x9A\x80\"\n\n```\n fin"},
      {"  ~~~~\n\xF0\x9F\x9A\x80\n~~~\n\xF0\x9F\x9A\x80", "  ~~~~\n\xF0\x9F\x9A\x80\n~~~\n\xF0\x9F\x9A\x80"},  // unclosed
      // code in a block quote or a list item, as the page reads it
      {"> ```\n> x = \"\xF0\x9F\x9A\x80\"\n> ```\n\xF0\x9F\x9A\x80 fin", "> ```\n> x = \"\xF0\x9F\x9A\x80\"\n> ```\n fin"},
      {"- a\n  ```\n  \xF0\x9F\x9A\x80\n  ```\n- b \xF0\x9F\x9A\x80", "- a\n  ```\n  \xF0\x9F\x9A\x80\n  ```\n- b "},
      // a backtick with no partner in its paragraph is text; an escaped one opens nothing
      {"a `b \xF0\x9F\x9A\x80\n\nc` \xF0\x9F\x9A\x80", "a `b \n\nc` "},
      {"\\`a `\xF0\x9F\x9A\x80` \xF0\x9F\x9A\x80", "\\`a `\xF0\x9F\x9A\x80` "},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_emojis(c.in), c.want) << c.in;
}

// What is left where an emoji opened a line reads as the text it was, never as a heading, a list,
// a quote, a rule or a fence: the mark that would open one is escaped.
TEST(ChatCleaning, StripEmojisCreatesNoMarkdown) {
  const std::string rocket = "\xF0\x9F\x9A\x80", check = "\xE2\x9C\x85", hash_key = "#\xEF\xB8\x8F\xE2\x83\xA3";
  const TextCase cases[] = {
      {hash_key + " Mot-di\xC3\xA8se", "\\# Mot-di\xC3\xA8se"},
      {"*\xEF\xB8\x8F\xE2\x83\xA3 \xC3\xA9toile", "\\* \xC3\xA9toile"},
      {rocket + " # Titre", " \\# Titre"},
      {rocket + " ### Titre", " \\### Titre"},
      {rocket + " - point", " \\- point"},
      {rocket + " + point", " \\+ point"},
      {rocket + " 12. douze", " 12\\. douze"},
      {rocket + " 3) trois", " 3\\) trois"},
      {rocket + " > cit\xC3\xA9", " \\> cit\xC3\xA9"},
      {rocket + " ---", " \\---"},
      {"Texte\n" + check + " ===", "Texte\n \\==="},
      {rocket + " ```", " \\```"},
      {"- " + rocket + " # Titre", "-  \\# Titre"},
      {"> " + rocket + " 1. un", ">  1\\. un"},
      {"a\n\n" + rocket + "\t# Titre\nsuite", "a\n\n\t\\# Titre\nsuite"},
      // what opens nothing stays as written
      {rocket + " **gras**", " **gras**"},
      {"    " + rocket + " # commentaire", "     # commentaire"},  // indented: code, or a paragraph's line
      {"\t" + rocket + " - x", "\t - x"},
      {rocket + " -5 degr\xC3\xA9s", " -5 degr\xC3\xA9s"},
      {rocket + " 2024 fut", " 2024 fut"},
      {rocket + " #hashtag", " #hashtag"},
      {rocket + " = x", " = x"},
      {"Tapez " + hash_key + " puis " + rocket + " # ici", "Tapez # puis  # ici"},
      {"1\xEF\xB8\x8F\xE2\x83\xA3 choix", "1 choix"},
      {"1\xEF\xB8\x8F\xE2\x83\xA3. choix", "1\\. choix"},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_emojis(c.in), c.want) << c.in;
}

// A streamed reply cleaned piece by piece reads as the whole text cleaned at once, and what
// the filter calls settled never changes afterwards.
TEST(ChatCleaning, EmojiFilterOverAGrowingText) {
  const std::string texts[] = {
      "Voici \xF0\x9F\x9A\x80 et \xE2\x9C\x94\xEF\xB8\x8F fait, \xE2\x98\x85\xE2\x98\x86 note.\n\n- \xE2\x98\x90 a\n- \xE2\x98\x91\xEF\xB8\x8F b",
      "Tapez `echo \xF0\x9F\x9A\x80` puis ``x ` \xE2\x9D\xA4\xEF\xB8\x8F`` et `seul \xF0\x9F\x98\x80\n\nfin \xF0\x9F\x98\x80",
      "Code :\n```sh\necho \"\xE2\x9C\x85\"\n\n```\n\xE2\x9C\x85 ok\n````\n```\n\xF0\x9F\x9A\x80\n````\n\xF0\x9F\x9A\x80",
      "a ``b\n```\n\xF0\x9F\x9A\x80\n```\n\xF0\x9F\x9A\x80 1\xEF\xB8\x8F\xE2\x83\xA3 \xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7",
      "- a \xF0\x9F\x9A\x80\n  ```\n  \xF0\x9F\x9A\x80\n  ```\n- b \xF0\x9F\x9A\x80\n\n> ```\n> \xF0\x9F\x9A\x80\n\nfin \xF0\x9F\x9A\x80",
      "#\xEF\xB8\x8F\xE2\x83\xA3 Mot\n\xF0\x9F\x9A\x80 ## Titre\n\xF0\x9F\x9A\x80 -5\n\xF0\x9F\x9A\x80 10) dix\n*\xEF\xB8\x8F\xE2\x83\xA3\n\xE2\x9C\x85 ===",
  };
  for (const auto& text : texts) {
    EmojiFilter filter;
    std::string cleaned;
    std::string settled_before;
    std::size_t i = 0;
    while (i < text.size()) {
      std::size_t next = i + 1;
      while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
      filter.append(cleaned, std::string_view(text).substr(i, next - i));
      i = next;
      ASSERT_EQ(cleaned, strip_emojis(text.substr(0, i))) << text.substr(0, i);
      ASSERT_LE(filter.settled(), cleaned.size());
      ASSERT_TRUE(cleaned.starts_with(settled_before)) << text.substr(0, i);
      settled_before = cleaned.substr(0, filter.settled());
    }
  }
}

}  // namespace
}  // namespace quorel::chat
