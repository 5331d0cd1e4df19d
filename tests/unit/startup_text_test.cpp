// The start-up failure dialog's words: a full disk and a data folder that cannot be written each
// say what happened, in the system's language; anything else keeps its own words.
#include <gtest/gtest.h>

#include "startup_text.hpp"

namespace quorel {
namespace {

// Compares the finished start-up dialog, character for character, with its expected French and
// English forms. startup_dialog_text takes the raw error, a flag that is true for English and an
// optional data folder; prefers_english works out such a flag from an ordered list of language
// tags and is tested separately at the end. The expected texts spell this folder out literally, so
// changing the path here means changing them too.
const std::filesystem::path data_dir = "/home/ana/.local/share/Quorel";

// The first two errors lead to the full-disk text, the next two to the folder text, and the last
// follows the opening sentence as it is. Where the text is reworded, the raw error stays in
// parentheses; the folder text puts the data folder before it, with a space before the colon in
// French and none in English.
TEST(StartupText, FullDiskAndUnwritableFolderInBothLanguages) {
  const struct {
    std::string error;
    std::string french;
    std::string english;
  } cases[] = {
      {"database or disk is full",
       "Impossible de démarrer Quorel.\n\nLe disque est plein : Quorel n’a pas pu écrire (database or disk is full). "
       "Libérez de l’espace, puis relancez Quorel.",
       "Could not start Quorel.\n\nThe disk is full: Quorel could not write (database or disk is full). "
       "Free some space, then start Quorel again."},
      {"No space left on device",
       "Impossible de démarrer Quorel.\n\nLe disque est plein : Quorel n’a pas pu écrire (No space left on device). "
       "Libérez de l’espace, puis relancez Quorel.",
       "Could not start Quorel.\n\nThe disk is full: Quorel could not write (No space left on device). "
       "Free some space, then start Quorel again."},
      {"unable to open database file",
       "Impossible de démarrer Quorel.\n\nLe dossier de données de Quorel n’accepte pas l’écriture "
       "(/home/ana/.local/share/Quorel : unable to open database file). Vérifiez ses droits et le disque qui le porte, "
       "puis relancez Quorel.",
       "Could not start Quorel.\n\nQuorel’s data folder cannot be written "
       "(/home/ana/.local/share/Quorel: unable to open database file). Check its permissions and the disk it is on, "
       "then start Quorel again."},
      {"Read-only file system",
       "Impossible de démarrer Quorel.\n\nLe dossier de données de Quorel n’accepte pas l’écriture "
       "(/home/ana/.local/share/Quorel : Read-only file system). Vérifiez ses droits et le disque qui le porte, "
       "puis relancez Quorel.",
       "Could not start Quorel.\n\nQuorel’s data folder cannot be written "
       "(/home/ana/.local/share/Quorel: Read-only file system). Check its permissions and the disk it is on, "
       "then start Quorel again."},
      // Anything else is told in its own words.
      {"File exists", "Impossible de démarrer Quorel.\n\nFile exists", "Could not start Quorel.\n\nFile exists"},
  };
  for (const auto& c : cases) {
    // The two calls differ in the flag alone; a failure prints the raw error, which tells which
    // row broke.
    EXPECT_EQ(startup_dialog_text(c.error, false, data_dir), c.french) << c.error;
    EXPECT_EQ(startup_dialog_text(c.error, true, data_dir), c.english) << c.error;
  }
}

// The key file's failures name the file and say what to do, in the system's language.
TEST(StartupText, KeyFileMissingOrNotAKey) {
  // These errors carry a French prefix whatever the dialog's language. The expected texts keep the
  // path but replace the prefix, so none of that French may reach the English dialog.
  const struct {
    std::string error;
    std::string french;
    std::string english;
  } cases[] = {
      {"fichier de clé absent: /home/ana/.local/share/Quorel/.db-key",
       "Impossible de démarrer Quorel.\n\nLe fichier de clé de Quorel est absent : /home/ana/.local/share/Quorel/.db-key. "
       "Sans lui, la base locale quorel.db de ce dossier ne peut pas être lue ; Quorel l’a laissée telle quelle. "
       "Remettez le fichier de clé à sa place, puis relancez Quorel. Pour repartir d’une base vide, déplacez d’abord "
       "quorel.db hors de ce dossier.",
       "Could not start Quorel.\n\nQuorel’s key file is missing: /home/ana/.local/share/Quorel/.db-key. "
       "Without it the local store quorel.db in that folder cannot be read; Quorel has left it as it is. "
       "Put the key file back, then start Quorel again. To start afresh with an empty store, first move quorel.db "
       "out of that folder."},
      {"fichier de clé invalide: /home/ana/.local/share/Quorel/.db-key",
       "Impossible de démarrer Quorel.\n\nLe fichier de clé de Quorel ne contient pas une clé valide : "
       "/home/ana/.local/share/Quorel/.db-key (il doit contenir 64 caractères hexadécimaux). Remettez le fichier de clé "
       "d’origine à sa place, puis relancez Quorel.",
       "Could not start Quorel.\n\nQuorel’s key file does not hold a valid key: /home/ana/.local/share/Quorel/.db-key "
       "(it must hold 64 hexadecimal characters). Put the original key file back, then start Quorel again."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(startup_dialog_text(c.error, false, data_dir), c.french) << c.error;
    EXPECT_EQ(startup_dialog_text(c.error, true, data_dir), c.english) << c.error;
  }
}

// With no folder to quote, the parentheses hold the error alone, with neither a path nor a stray
// colon. This wording, too, counts as an unwritable folder.
TEST(StartupText, WithoutAKnownDataFolderTheSystemWordsStandAlone) {
  EXPECT_EQ(startup_dialog_text("attempt to write a readonly database", true, std::nullopt),
            "Could not start Quorel.\n\nQuorel’s data folder cannot be written (attempt to write a readonly database). "
            "Check its permissions and the disk it is on, then start Quorel again.");
}

TEST(StartupText, TheSystemLanguageDecides) {
  // The first tag that is French or English decides, whatever its region: in de-DE, fr-CA the
  // German is passed over and fr-CA gives French.
  EXPECT_FALSE(prefers_english({"fr-FR", "en"}));
  EXPECT_FALSE(prefers_english({"de-DE", "fr-CA"}));
  EXPECT_TRUE(prefers_english({"en-GB", "fr"}));
  // With neither language in the list, or with an empty list, the answer is English.
  EXPECT_TRUE(prefers_english({"de-DE"}));
  EXPECT_TRUE(prefers_english({}));
}

}  // namespace
}  // namespace quorel
