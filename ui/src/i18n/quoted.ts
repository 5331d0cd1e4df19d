// A name the user gave (a file's, a folder's) quoted in the language's way, so that it reads
// apart from the sentence around it: «\u00a0name\u00a0» in French, “name” in English.
import type { Lang } from './lang';

export const quoted = (name: string, lang: Lang): string => (lang === 'fr' ? `«\u00a0${name}\u00a0»` : `“${name}”`);

/** Several names, each quoted, one after the other. */
export const quotedList = (names: readonly string[], lang: Lang): string => names.map((n) => quoted(n, lang)).join(', ');
