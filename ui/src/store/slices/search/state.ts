import type { SourceHit } from '../../../types';

export type SearchScope = 'all' | 'chats' | 'files';

export interface SearchFields {
  /** Search hits pinned for the next reply, at most 3. */
  pinnedHits: SourceHit[];
  /** The search popup's scope, kept while the page lives. */
  searchScope: SearchScope;
}

export const initialSearchFields = (): SearchFields => ({ pinnedHits: [], searchScope: 'all' });
