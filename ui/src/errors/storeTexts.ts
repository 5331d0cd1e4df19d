// Failures of the local database and of the disk, told in the interface language. A damaged
// database never shows SQLite's own words (the notice that names the file says the rest); a
// full disk says what happened and what to do, with the system's own words kept inside.
import { useStore } from '../store';
import { selectLang } from '../store/slices/settings/selectors';
import type { Lang } from '../i18n/translate';

// On the comparison key: lower case, accents dropped (the French system text included).
const DAMAGED_WORDS = ['database disk image is malformed', 'file is not a database'];
const FULL_WORDS = ['database or disk is full', 'no space left on device', 'aucun espace disponible sur le peripherique'];

const DAMAGED: Record<Lang, string> = {
  fr: 'La base locale est endommagée : ces données n’ont pas pu être lues.',
  en: 'The local database is damaged: this data could not be read.',
};
const FULL: Record<Lang, (detail: string) => string> = {
  fr: (d) => `Le disque est plein : Quorel n’a pas pu écrire (${d}). Libérez de l’espace, puis réessayez.`,
  en: (d) => `The disk is full: Quorel could not write (${d}). Free some space, then try again.`,
};

/** The text in the interface language, or null when it is no store or disk failure. */
export function storeText(text: string, key: string): string | null {
  const lang = selectLang(useStore.getState());
  if (DAMAGED_WORDS.some((w) => key.includes(w))) return DAMAGED[lang];
  if (FULL_WORDS.some((w) => key.includes(w))) return FULL[lang](text);
  return null;
}
