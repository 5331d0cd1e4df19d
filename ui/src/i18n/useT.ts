import { useCallback } from 'react';
import { useStore } from '../store';
import { selectLang } from '../store/slices/settings/selectors';
import { translate, type Lang, type Params, type TranslationKey } from './translate';

export type Translator = ((key: TranslationKey, params?: Params) => string) & { lang: Lang };

/** A look-up bound to the interface language; the component renders again when it changes. */
export function useT(): Translator {
  const lang = useStore(selectLang);
  const t = useCallback((key: TranslationKey, params?: Params) => translate(lang, key, params), [lang]);
  return Object.assign(t, { lang });
}

/** The interface language alone, for components that pick their texts themselves. */
export const useLang = (): Lang => useStore(selectLang);

/** A look-up in the language of the moment, for code outside components (toasts, status). */
export const tr = (key: TranslationKey, params?: Params): string =>
  translate(selectLang(useStore.getState()), key, params);
