import type { Lang } from '../i18n/translate';

/**
 * The system's preferred interface language: the preferred list then the main language,
 * normalised ("fr_CA" -> "fr-ca"); the first French or English entry decides, English otherwise.
 */
export function systemLanguage(preferred: readonly string[], main: string | undefined): Lang {
  const all = [...preferred, ...(main ? [main] : [])].map((l) => l.toLowerCase().replace(/_/g, '-'));
  for (const l of all) {
    if (l.startsWith('fr')) return 'fr';
    if (l.startsWith('en')) return 'en';
  }
  return 'en';
}

/**
 * The language at start-up: a stored "fr" or "en" stands; otherwise the system's on a fresh
 * install (no model, no conversation), else French. `write` says whether to store the choice.
 */
export function decideLanguage(
  stored: string | undefined,
  freshInstall: boolean,
  system: () => Lang,
): { lang: Lang; write: boolean } {
  if (stored === 'fr' || stored === 'en') return { lang: stored, write: false };
  return { lang: freshInstall ? system() : 'fr', write: true };
}

/**
 * The system's language from its whole preferred list, as the native side reads it (`system`),
 * then the web view's own: WebKitGTK shows the page only the first entry of the list.
 */
export const browserLanguage = (system: readonly string[] = []): Lang =>
  systemLanguage([...system, ...(typeof navigator === 'undefined' ? [] : navigator.languages ?? [])], navigator?.language);
