// Turns a native failure text into what the user reads, in the interface language, through the
// one table of native texts (nativeSentences.ts). A text no row recognises as a whole is shown
// as it is, its phrases of ours in the interface language, shortened when long.

import { useStore } from '../store';
import { selectLang } from '../store/slices/settings/selectors';
import { headUnits, withoutWebAddresses } from '../util/text';
import { CANCELLED_SAID, englishPhrases, sentenceFor, type About } from './nativeSentences';

const GENERIC_SAID = { fr: 'Une erreur est survenue. Réessayez.', en: 'An error occurred. Try again.' };

/** The French form, as the fixed table gives it. */
export const GENERIC_ERROR = GENERIC_SAID.fr;

/** The text of a failure: an error object's message, or the value as text. */
export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (error === null || error === undefined) return '';
  return String(error);
}

/** Lower case, canonical decomposition, combining marks dropped: "é" compares as "e". */
export function comparisonKey(text: string): string {
  return text.toLowerCase().normalize('NFD').replace(/\p{M}/gu, '');
}

// Web addresses hold no failure's words.
const keyOf = (text: string) => comparisonKey(withoutWebAddresses(text));

function looksTechnical(text: string, key: string): boolean {
  return /[{}[\]\\]/.test(text) || /https?:\/\//i.test(text) || key.includes('stack') || key.includes('panic');
}

/** What the user reads for a failure; `about` names the file it was reading, when known. */
export function friendlyError(error: unknown, about: About = {}): string {
  const text = errorText(error).trim().replace(/\s+/g, ' ');
  const lang = selectLang(useStore.getState());
  if (!text) return GENERIC_SAID[lang];
  const key = keyOf(text);
  const said = sentenceFor(text, key, lang, about, keyOf);
  if (said !== null) return said;
  const shown = lang === 'en' ? englishPhrases(text) : text;
  if (shown.length <= 180 && !looksTechnical(text, key)) return shown;
  if (shown.length > 160) return `${headUnits(shown, 157).trimEnd()}…`;
  return shown;
}

/** Callers treat a mapped text that speaks of cancelling as a cancellation, not a failure. */
export const isCancellation = (mapped: string): boolean =>
  mapped === CANCELLED_SAID.en || mapped.toLowerCase().includes('annul');
