import fr from './locales/fr.json';
import en from './locales/en.json';
import { formatNumber } from '../util/numbers';

import type { Lang } from './lang';

export type { Lang };
export type TranslationKey = keyof typeof fr;
export type Params = Record<string, string | number>;

type Tables = Record<string, Record<string, string>>;
const tables: Tables = { fr, en };

/** The interface language: "en" only when the setting says so, French for anything else. */
export function interfaceLang(uiLang: string | undefined): Lang {
  return uiLang === 'en' ? 'en' : 'fr';
}

/**
 * Looks a key up in the language's table, then in French, then gives the key itself.
 * Placeholders are replaced in one pass over the text, so a value containing "{x}" is never
 * expanded again; a placeholder without a parameter stays as written. A number is written in the
 * language's way ("1 590" in French, "1,590" in English).
 */
export function translateIn(t: Tables, lang: string, key: string, params?: Params): string {
  const text = (t[lang] ?? t.fr)[key] ?? t.fr[key] ?? key;
  if (!params) return text;
  const said = (v: string | number) => (typeof v === 'number' ? formatNumber(v, interfaceLang(lang)) : v);
  return text.replace(/\{([A-Za-z0-9_]+)\}/g, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(params, name) ? said(params[name]) : whole,
  );
}

export const translate = (lang: string, key: string, params?: Params): string =>
  translateIn(tables, lang, key, params);

export const translationTables: Readonly<Tables> = tables;
