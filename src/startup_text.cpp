/*
 * Turns a start-up error into the dialog's text, in English or French. startup_dialog_text tries
 * its explanations in a fixed order (key file, full disk, unwritable folder) and otherwise shows
 * the error as it came. The cause is recognised from words in the message, since the error arrives
 * only as text. The language is an argument; prefers_english derives one from the system's ordered
 * tags.
 */
#include "startup_text.hpp"

#include <format>
#include <span>

#include "db/keyfile.hpp"
#include "util/text.hpp"

namespace quorel {
namespace {

// On the ASCII-lowered text: SQLite's words and the system's, in English and in French (the
// French system messages are matched up to their first accented letter).
constexpr std::string_view full_words[] = {"database or disk is full", "no space left on device",
                                           "aucun espace disponible sur le p"};
// Entries must be in lower case, as the search is exact on the lowered message. "lecture seul"
// covers both "lecture seule" and "lecture seulement", and "Permission non accordée" is found by
// its part before the accent.
constexpr std::string_view unwritable_words[] = {"unable to open database file", "attempt to write a readonly database",
                                                 "read-only file system", "permission denied", "lecture seul",
                                                 "permission non accord"};

// A word may stand anywhere in the message. An empty word would match any text, so the lists must
// not hold one.
bool holds_any(std::string_view lowered, std::span<const std::string_view> words) {
  for (auto w : words)
    if (lowered.find(w) != std::string_view::npos) return true;
  return false;
}

// The key file's own failures, which name it, in the system's language; none for another error.
std::optional<std::string> key_file_text(std::string_view error, bool english) {
  // Compared with the error as it came, not lowered, and only at its start: a message with other
  // text in front falls through to the disk checks. What follows the prefix is quoted as the key
  // file.
  if (error.starts_with(db::missing_key_words)) {
    const std::string_view key = error.substr(db::missing_key_words.size());
    return english ? std::format("Quorel’s key file is missing: {}. Without it the local store quorel.db in that folder "
                                 "cannot be read; Quorel has left it as it is. Put the key file back, then start Quorel "
                                 "again. To start afresh with an empty store, first move quorel.db out of that folder.",
                                 key)
                   : std::format("Le fichier de clé de Quorel est absent : {}. Sans lui, la base locale quorel.db de ce "
                                 "dossier ne peut pas être lue ; Quorel l’a laissée telle quelle. Remettez le fichier de "
                                 "clé à sa place, puis relancez Quorel. Pour repartir d’une base vide, déplacez d’abord "
                                 "quorel.db hors de ce dossier.",
                                 key);
  }
  if (error.starts_with(db::invalid_key_words)) {
    const std::string_view key = error.substr(db::invalid_key_words.size());
    return english ? std::format("Quorel’s key file does not hold a valid key: {} (it must hold 64 hexadecimal "
                                 "characters). Put the original key file back, then start Quorel again.",
                                 key)
                   : std::format("Le fichier de clé de Quorel ne contient pas une clé valide : {} (il doit contenir 64 "
                                 "caractères hexadécimaux). Remettez le fichier de clé d’origine à sa place, puis "
                                 "relancez Quorel.",
                                 key);
  }
  return std::nullopt;
}

}  // namespace

bool prefers_english(const std::vector<std::string>& system_languages) {
  for (const auto& tag : system_languages) {
    // Lowering makes "FR-ca" count as French. Tags of other languages are passed over: "de-DE",
    // "fr-FR", "en-US" in that order gives French.
    const std::string lowered = text::ascii_lower(tag);
    if (lowered.starts_with("fr")) return false;
    if (lowered.starts_with("en")) return true;
  }
  // Reached with an empty list, or with one that names neither language.
  return true;
}

std::string startup_dialog_text(std::string_view error, bool english,
                                const std::optional<std::filesystem::path>& data_dir) {
  // Used for matching only; the texts quote the error in its own case.
  const std::string lowered = text::ascii_lower(error);
  std::string said(error);
  // Tried first, so that a key file path that happens to contain one of the disk words does not
  // select the wrong explanation.
  if (auto key = key_file_text(error, english)) {
    said = std::move(*key);
  } else if (holds_any(lowered, full_words)) {
    // Comes before the unwritable case: "unable to open database file: no space left on device"
    // holds words of both lists and is told as a full disk.
    said = english ? std::format("The disk is full: Quorel could not write ({}). Free some space, then start Quorel again.", error)
                   : std::format("Le disque est plein : Quorel n’a pas pu écrire ({}). Libérez de l’espace, puis relancez Quorel.", error);
  } else if (holds_any(lowered, unwritable_words)) {
    // French sets a space before the colon.
    const std::string detail =
        data_dir ? std::format("{}{}: {}", data_dir->string(), english ? "" : " ", error) : std::string(error);
    // For the folder /data and the error "permission denied", `detail` is "/data: permission
    // denied" in English and "/data : permission denied" in French; without a known folder it is
    // the error alone.
    said = english ? std::format("Quorel’s data folder cannot be written ({}). Check its permissions and the disk it is on, "
                                 "then start Quorel again.", detail)
                   : std::format("Le dossier de données de Quorel n’accepte pas l’écriture ({}). Vérifiez ses droits et "
                                 "le disque qui le porte, puis relancez Quorel.", detail);
  }
  return std::format("{}\n\n{}", english ? "Could not start Quorel." : "Impossible de démarrer Quorel.", said);
}

}  // namespace quorel
