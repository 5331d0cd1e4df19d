import type { SourceHit } from '../../../types';

export interface PinsFields {
  /** Search hits pinned for the next reply, at most 3. */
  pinnedHits: SourceHit[];
}

export const initialPinsFields = (): PinsFields => ({ pinnedHits: [] });
