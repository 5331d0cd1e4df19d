import type { Translator } from '../../i18n/useT';

/** A chip's label in the interface language: the name, marked when an excerpt or cut on reading. */
export function chipLabel(a: { name: string; excerpted?: boolean; truncated?: boolean }, t: Translator): string {
  if (a.excerpted) return t('composer.chipExcerpt', { name: a.name });
  if (a.truncated) return t('composer.chipTruncated', { name: a.name });
  return a.name;
}
