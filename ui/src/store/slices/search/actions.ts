import type { SourceHit } from '../../../types';
import type { StoreSet } from '../../types';
import type { SearchScope } from './state';

export const MAX_PINS = 3;
export const pinKey = (h: Pick<SourceHit, 'kind' | 'id'>): string => `${h.kind}:${h.id}`;

export interface SearchActions {
  /** Adds the hit unless one with its kind and id is pinned; false when the limit is reached. */
  pinHit(hit: SourceHit): boolean;
  unpinHit(hit: Pick<SourceHit, 'kind' | 'id'>): void;
  clearPins(): void;
  setSearchScope(scope: SearchScope): void;
}

export const searchActions = (set: StoreSet, get: () => { pinnedHits: SourceHit[] }): SearchActions => ({
  pinHit: (hit) => {
    const pinned = get().pinnedHits;
    if (pinned.some((h) => pinKey(h) === pinKey(hit))) return true;
    if (pinned.length >= MAX_PINS) return false;
    set({ pinnedHits: [...pinned, hit] });
    return true;
  },
  unpinHit: (hit) => set({ pinnedHits: get().pinnedHits.filter((h) => pinKey(h) !== pinKey(hit)) }),
  clearPins: () => set({ pinnedHits: [] }),
  setSearchScope: (searchScope) => set({ searchScope }),
});
