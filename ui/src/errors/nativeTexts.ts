// Native failure texts that reach the user unmatched by the fixed sentences: recognised by
// their prefix (the native texts themselves stay as they are) and told in the interface
// language, with the underlying cause (the network client's own words) kept inside.
// The interface tables are fixed; these few sentences live here.
import { useStore } from '../store';
import { selectLang } from '../store/slices/settings/selectors';
import type { Lang } from '../i18n/translate';

const PREFIXES: [prefix: string, told: Record<Lang, (detail: string) => string>][] = [
  ['sonde téléchargement:', {
    fr: (d) => `Serveur de téléchargement injoignable (${d}). Vérifiez la connexion, puis réessayez.`,
    en: (d) => `Could not reach the download server (${d}). Check the connection, then try again.`,
  }],
];

/** The text in the interface language, or null when it is not one of these native texts. */
export function nativeText(text: string): string | null {
  for (const [prefix, told] of PREFIXES) {
    if (text.startsWith(prefix)) return told[selectLang(useStore.getState())](text.slice(prefix.length).trim());
  }
  return null;
}
