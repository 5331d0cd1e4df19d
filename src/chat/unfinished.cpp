#include "chat/unfinished.hpp"

#include <algorithm>
#include <format>

#include <unicode/uchar.h>

#include "chat/fences.hpp"
#include "chat/list_lines.hpp"
#include "util/text.hpp"

namespace quorel::chat {
namespace {

bool one_of(char32_t c, std::u32string_view set) { return set.find(c) != std::u32string_view::npos; }

std::size_t count_of(std::string_view s, std::string_view needle) {
  std::size_t n = 0;
  for (auto at = s.find(needle); at != std::string_view::npos; at = s.find(needle, at + needle.size())) ++n;
  return n;
}

// What ends a sentence or closes something in any script: sentence-final punctuation ("."
// "。" "！"), closing brackets and quotation marks ("」" "»" "”"). Not the apostrophe U+2019,
// which ends an elided word ("l’") far more often than a quote.
bool is_closing_punctuation(char32_t c) {
  if (c == U'\u2019') return false;
  auto u = static_cast<UChar32>(c);
  auto type = u_charType(u);
  return u_hasBinaryProperty(u, UCHAR_S_TERM) || type == U_FINAL_PUNCTUATION || type == U_END_PUNCTUATION;
}

// A symbol ("™", "€", "≥"); not the ASCII operators, which wait for what follows them.
bool is_symbol(char32_t c) {
  auto type = u_charType(static_cast<UChar32>(c));
  return type == U_OTHER_SYMBOL || type == U_CURRENCY_SYMBOL || (type == U_MATH_SYMBOL && c > 0x7F);
}

// An item that reads as closed by its last character, whatever its length.
bool ends_item(char32_t last) { return one_of(last, U"!\").:?]\u201D\u2026") || is_closing_punctuation(last); }
// A sentence that reads as closed by its last character.
bool ends_closed(char32_t last) { return ends_item(last) || is_symbol(last); }

// Bold, code or strike-through left open on an item: "- Le total est **42".
bool inline_mark_open(std::string_view item) {
  return count_of(item, "**") % 2 == 1 || count_of(item, "`") % 2 == 1 || count_of(item, "~~") % 2 == 1;
}

// An autolink at the end: "<https://exemple.fr>", "<contact@exemple.fr>".
bool ends_with_autolink(std::string_view item) {
  if (!item.ends_with('>')) return false;
  auto open = item.rfind('<');
  if (open == std::string_view::npos) return false;
  std::string_view inside = item.substr(open + 1, item.size() - open - 2);
  if (inside.empty() || inside.find_first_of(" \t<") != std::string_view::npos) return false;
  return inside.find(':') != std::string_view::npos || inside.find('@') != std::string_view::npos;
}

// The last line of a text, read inside its block quotes: "> - Un" reads as "- Un".
std::string_view last_block_line(std::string_view text, bool* quoted = nullptr) {
  std::string_view line = text::trim_end(last_line(text));
  bool in_quote = false;
  for (;;) {
    std::string_view s = text::trim_start(line);
    if (!s.starts_with('>')) break;
    in_quote = true;
    line = s.substr(1);
  }
  if (quoted) *quoted = in_quote;
  return in_quote ? text::trim_start(line) : line;
}

std::string_view last_word(std::string_view text) {
  std::string_view t = text::trim_end(text);
  std::size_t start = 0, i = 0;
  while (i < t.size()) {
    std::size_t j = i;
    if (text::is_white_space(text::next_char(t, j))) start = j;
    i = j;
  }
  return t.substr(start);
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A table row: "| a | b |".
bool is_table_row(std::string_view line) {
  std::string_view t = text::trim(line);
  return t.size() >= 2 && t.front() == '|' && t.back() == '|';
}

// Bold or italic left open on a line: an odd count of "*".
bool emphasis_open(std::string_view line) { return std::count(line.begin(), line.end(), '*') % 2 == 1; }

// A currency sign ("12 €"), a percentage, a unit sign or another symbol ends an amount or a
// name: "- Total : 12 €", "- Marque Quorel™".
bool ends_with_sign(std::string_view item) {
  char32_t last = text::last_char(item);
  return is_symbol(last) || one_of(last, U"%\u2030\u2031\u00B0");
}

// Closed emphasis or code at the end: "**42**", "_frais_", "`make`". A run of the mark after
// some text, with the mark's count on the item even, so the run closes what an earlier one
// opened.
bool ends_with_closed_mark(std::string_view item, char mark) {
  std::size_t run = 0;
  while (run < item.size() && item[item.size() - 1 - run] == mark) ++run;
  if (run == 0 || run == item.size() || text::is_white_space(text::last_char(item.substr(0, item.size() - run))))
    return false;
  return std::count(item.begin(), item.end(), mark) % 2 == 0;
}

constexpr std::string_view connector_words[] = {
    "a",   "et",  "ou",  "de",   "du",   "le",   "la",   "un",   "à",   "au",  "en",
    "or",  "an",  "of",  "to",   "in",   "on",   "des",  "les",  "une", "aux", "sur",
    "par", "and", "the", "for",  "avec", "sans", "pour", "sous", "with"};

}  // namespace

bool ends_with_incomplete_connector(std::string_view text_in) {
  std::string t = text::lower(text::trim_end(text_in));
  if (t.empty()) return false;
  for (auto tail : {" d'", " l'", " d’", " l’"})
    if (t.ends_with(tail)) return true;
  char last = t.back();
  if (last == ',' || last == '-' || last == '/') return true;
  std::string_view word = last_word(t);
  if (word.empty()) return false;
  for (auto w : connector_words)
    if (word == w) return true;
  return false;
}

bool ends_like_url_or_domain(std::string_view text) {
  std::string_view word = last_word(text);
  if (word.empty()) return false;
  for (;;) {
    char32_t c = text::last_char(word);
    if (word.empty() || !one_of(c, U"\"'),;>]\u201D\u00BB")) break;
    std::string tail;
    text::append_utf8(tail, c);
    word.remove_suffix(tail.size());
  }
  if (word.empty()) return false;
  std::string rest = text::ascii_lower(word);
  if (rest.starts_with("http://") || rest.starts_with("https://") || rest.starts_with("www.")) return true;
  auto dot = rest.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  std::string_view after = std::string_view(rest).substr(dot + 1), before = std::string_view(rest).substr(0, dot);
  if (after.size() < 2 || after.size() > 6) return false;
  for (char c : after)
    if (!is_ascii_letter(c)) return false;
  for (char c : before)
    if (!is_ascii_letter(c) && !(c >= '0' && c <= '9') && c != '-' && c != '.') return false;
  return true;
}

bool list_item_looks_complete(std::string_view line) {
  std::string_view t = text::trim_end(line);
  if (t.empty() || is_bare_list_marker(t)) return false;
  char32_t last = text::last_char(t);
  if (ends_item(last)) return true;
  std::string_view item = text::trim(list_item_text(t));
  std::size_t visible = 0, i = 0;
  while (i < item.size() && visible < 3)
    if (!text::is_white_space(text::next_char(item, i))) ++visible;
  if (visible < 3 || ends_with_incomplete_connector(item) || inline_mark_open(item)) return false;
  return is_alnum(last) || ends_with_sign(item) || ends_with_autolink(item) || ends_with_closed_mark(item, '*') ||
         ends_with_closed_mark(item, '_') || ends_with_closed_mark(item, '`') || ends_with_closed_mark(item, '~');
}

bool looks_hard_incomplete(std::string_view text) {
  std::string_view t = text::trim(text);
  if (t.empty()) return false;
  if (t.ends_with("...") || t.ends_with("…")) return true;
  // Fences are read on the lines as written: leading blanks make indented code, not a fence.
  if (ends_in_open_fence(text::trim_end(text))) return true;
  std::string_view L = last_block_line(t);
  // Closed bold ("**42**") also ends with "**": open only with an odd count on the line.
  if (t.ends_with("**") && count_of(L, "**") % 2 == 1) return true;
  char last = t.back();
  if (last == '#' || last == '(' || last == ':' || last == '[' || last == '{') return true;
  // A finished table row ends with "|" too.
  if (last == '|' && !is_table_row(L)) return true;
  if (is_bare_list_marker(L)) return true;
  if (is_bullet_line(L) || numbered_list_info(L)) return !list_item_looks_complete(L);
  return false;
}

bool looks_incomplete(std::string_view text) {
  std::string_view t = text::trim(text);
  if (t.empty()) return false;
  if (looks_hard_incomplete(text)) return true;
  bool quoted = false;
  const std::string_view L = last_block_line(t, &quoted);
  // A list item or a quoted line is read as the strict test reads it: "- Version 1.5" and
  // "> — Victor Hugo" are finished.
  if (quoted || is_list_line(L)) return false;
  if (ends_like_url_or_domain(t)) return false;
  char32_t last = text::last_char(t);
  if (one_of(last, U"'") || ends_closed(last)) return false;
  if (ends_with_incomplete_connector(L)) return true;
  // "**Bon appétit !**" ends with closed bold: finished. A "* " bullet is no emphasis mark.
  return is_alnum(last) || (last == '*' && emphasis_open(list_item_text(L)));
}

bool reply_is_open(std::string_view shown, Ending how) {
  switch (how) {
    case Ending::length:
      return true;
    case Ending::natural_stop:
      return looks_hard_incomplete(shown);
    case Ending::unknown:
      break;
  }
  return looks_incomplete(shown);
}

std::string prepare_partial_for_continue(std::string_view text) {
  std::string_view t = text;
  for (;;) {
    std::string_view before = t;
    t = text::trim_end(t);
    if (t.ends_with("...") || t.ends_with("…")) t.remove_suffix(3);
    if (t == before) break;
  }
  if (t.empty()) return {};
  // The text is open where it stops: a line feed only when it stopped at a line's end.
  std::string_view tail = text.substr(t.size());
  const bool at_line_end = tail.substr(0, tail.size() - text::trim_start(tail).size()).find('\n') != std::string_view::npos;
  std::string out(t);
  if (out.ends_with(":") || out.ends_with(":**")) out += ' ';
  if (at_line_end) out += '\n';
  return out;
}

std::string continue_hint_for(std::string_view partial, bool english) {
  const std::string P = prepare_partial_for_continue(partial);
  const std::string_view L = text::trim_end(last_line(P));
  const bool in_code = ends_in_open_fence(P);
  const bool at_line_start = P.ends_with('\n');
  const auto marker = bullet_marker(L);
  const auto number = numbered_list_info(L);
  const bool list_item = marker || number;
  const bool bare = is_bare_list_marker(L);
  const bool after_colon = P.ends_with(":** ") || P.ends_with(":**") || P.ends_with(": ");
  const bool mid_sentence = !after_colon && !at_line_start && !list_item && !L.empty() && !ends_like_url_or_domain(P) &&
                            !ends_closed(text::last_char(L));

  std::string situation;
  if (in_code) {
    situation = english ? "You are inside a fenced code block: keep writing code directly, same language, do not close "
                          "the fence until the block is complete."
                        : "Vous êtes dans un bloc de code : continuez le code directement, même langage, ne fermez le "
                          "fence que lorsque le bloc est terminé.";
  } else if (after_colon && !at_line_start) {
    situation = english ? "You stopped right after a bold heading ending with a colon: continue with a space then the "
                          "following sentence on the same line (e.g. after \"**Preparation :**\")."
                        : "Vous vous êtes arrêté juste après un titre en gras se terminant par deux-points : continuez "
                          "avec un espace puis la phrase suivante sur la même ligne (ex. après « **Préparation :** »).";
  } else if (bare) {
    situation = english ? "The last line is only a list marker: write the item text on the same line after the marker."
                        : "La dernière ligne n’est qu’une puce de liste : écrivez le contenu de l’élément sur la même "
                          "ligne, juste après la puce.";
  } else if (list_item && !at_line_start) {
    situation = english ? "You stopped mid list item: continue that same item on the same line (do not start a new "
                          "bullet yet). Put a space before the next word if needed."
                        : "Vous vous êtes arrêté au milieu d’un élément de liste : continuez cet élément sur la même "
                          "ligne (pas de nouvelle puce). Ajoutez un espace avant le prochain mot si besoin.";
  } else if (number && at_line_start) {
    std::uint32_t next = number->number + 1u;  // wraps, as a 32-bit count does
    situation = english ? std::format("You finished a numbered list item: start the NEXT item on a NEW LINE exactly as "
                                      "\"{}{} **Title** : …\". Never glue it after the previous period.",
                                      next, number->delimiter)
                        : std::format("Vous avez terminé un élément numéroté : commencez le SUIVANT sur une NOUVELLE "
                                      "LIGNE exactement ainsi « {}{} **Titre** : … ». Ne le collez jamais après le "
                                      "point précédent.",
                                      next, number->delimiter);
  } else if (marker && at_line_start) {
    situation = english ? std::format("You finished a bullet item: put EACH next item on its OWN NEW LINE as \"{} "
                                      "item\". Never concatenate several ingredients on one line (wrong: \"sugar *1 "
                                      "yogurt 3 eggs\").",
                                      *marker)
                        : std::format("Vous avez terminé une puce : mettez CHAQUE élément suivant sur sa PROPRE "
                                      "NOUVELLE LIGNE ainsi « {} élément ». Ne concaténez jamais plusieurs ingrédients "
                                      "sur une seule ligne (incorrect : « sucre *1 yaourt 3 œufs »).",
                                      *marker);
  } else if (mid_sentence) {
    situation = english ? "You stopped mid-sentence: continue on the same line with a leading space if the next token "
                          "is a new word."
                        : "Vous vous êtes arrêté en milieu de phrase : continuez sur la même ligne, avec un espace "
                          "devant si le prochain token est un nouveau mot.";
  } else if (at_line_start) {
    situation = english ? "Continue on the next line, keeping the same structure and formatting."
                        : "Continuez à la ligne suivante, en gardant la même structure et la même mise en forme.";
  }

  std::string hint =
      english ? "Continue exactly from where you left off. No preamble, title, or apology. Do not repeat text already "
                "written. Never output \"...\" or \"…\". Respect markdown: spaces after ** and newlines before new list "
                "items."
              : "Continuez exactement à la suite du texte précédent. Aucun préambule, titre ni excuse. Ne répétez pas le "
                "texte déjà écrit. N’écrivez jamais « ... » ni « … ». Respectez le markdown : espaces après ** et saut "
                "de ligne avant chaque nouvel élément de liste.";
  if (!situation.empty()) hint += " " + situation;
  return hint;
}

}  // namespace quorel::chat
