// A failed web search as one plain sentence in the interface language: the reply goes on
// without web sources. The network client's own words never show: a search slower than its
// bound was no connection problem, and a refused search keeps only its status.
import type { Lang } from '../i18n/translate';
import { tr } from '../i18n/useT';
import { useStore } from '../store';
import { selectLang } from '../store/slices/settings/selectors';
import { comparisonKey, errorText, friendlyError } from './friendlyError';
import { isTimedOut, isUnreachable } from './nativeSentences';

const TIMED_OUT: Record<Lang, string> = {
  fr: 'La recherche web n’a pas répondu à temps : la réponse part sans sources web.',
  en: 'The web search did not answer in time: the reply goes on without web sources.',
};
const UNREACHABLE: Record<Lang, string> = {
  fr: 'La recherche web est injoignable : la réponse part sans sources web. Vérifiez la connexion.',
  en: 'The web search could not be reached: the reply goes on without web sources. Check the connection.',
};

// The search command's own refusal: "recherche web indisponible (503 Service Unavailable)".
const REFUSED = /^recherche web indisponible \((.*)\)$/;

export function webSearchFailure(error: unknown): string {
  const text = errorText(error).trim();
  const key = comparisonKey(text);
  const lang = selectLang(useStore.getState());
  if (isTimedOut(key)) return TIMED_OUT[lang];
  if (isUnreachable(key)) return UNREACHABLE[lang];
  const refused = REFUSED.exec(text);
  const reason = refused ? refused[1] : friendlyError(error).replace(/[.\s]+$/, '');
  return tr('app.toastWebSearchFailed', { error: reason });
}
