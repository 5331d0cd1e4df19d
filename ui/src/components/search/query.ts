// The search popup's rules: when a query is searched, how pages are counted and merged, and
// which figures it shows once the pinned hits are set apart.
import type { TranslationKey } from '../../i18n/translate';
import type { SourceHit } from '../../types';

import type { SearchScope } from '../../store/slices/search/state';

export type { SearchScope };

export const PAGE_SIZE = 24;
export const MIN_QUERY_LENGTH = 2;
export const TYPING_DELAY_MS = 220;
export const FOCUS_DELAY_MS = 30;

export const SCOPES: readonly { id: SearchScope; label: TranslationKey }[] = [
  { id: 'all', label: 'search.scopeAll' },
  { id: 'chats', label: 'search.scopeChats' },
  { id: 'files', label: 'search.scopeFiles' },
];

export const hitKey = (h: Pick<SourceHit, 'kind' | 'id'>): string => `${h.kind}:${h.id}`;

/** The trimmed query, or null when it is too short to be searched. */
export function searchableQuery(query: string): string | null {
  const q = query.trim();
  return q.length >= MIN_QUERY_LENGTH ? q : null;
}

/** The hits of one answer that count towards a full page in this scope. */
export function pageCount(hits: SourceHit[], scope: SearchScope): number {
  const files = hits.filter((h) => h.kind === 'file').length;
  const messages = hits.filter((h) => h.kind === 'message').length;
  if (scope === 'files') return files;
  if (scope === 'chats') return messages;
  return Math.max(files, messages);
}

export const mayHaveMore = (hits: SourceHit[], scope: SearchScope): boolean => pageCount(hits, scope) >= PAGE_SIZE;

/** The current hits followed by those of a further page not yet among them. */
export function mergeHits(current: SourceHit[], more: SourceHit[]): SourceHit[] {
  const seen = new Set(current.map(hitKey));
  const added: SourceHit[] = [];
  for (const h of more) {
    const k = hitKey(h);
    if (seen.has(k)) continue;
    seen.add(k);
    added.push(h);
  }
  return [...current, ...added];
}

export interface ShownFigures {
  visible: SourceHit[];
  shownTotal: number;
  remaining: number;
}

/**
 * Pinned hits are listed apart: they leave the results and the count. The answer's total counts
 * the files and messages of every page; the titles and memories come with the first page only,
 * so they are added once and the count stays what the pages will list. Never below what is
 * listed.
 */
export function shownFigures(hits: SourceHit[], total: number, pinned: SourceHit[]): ShownFigures {
  const pinnedKeys = new Set(pinned.map(hitKey));
  const visible = hits.filter((h) => !pinnedKeys.has(hitKey(h)));
  const hiddenPinned = hits.length - visible.length;
  const firstPageOnly = hits.filter((h) => h.kind !== 'file' && h.kind !== 'message').length;
  const shownTotal = Math.max(visible.length, total + firstPageOnly - hiddenPinned);
  return { visible, shownTotal, remaining: Math.max(0, shownTotal - visible.length) };
}

export function placeholderKey(scope: SearchScope): TranslationKey {
  if (scope === 'files') return 'search.placeholderFiles';
  if (scope === 'chats') return 'search.placeholderChats';
  return 'search.placeholderAll';
}
