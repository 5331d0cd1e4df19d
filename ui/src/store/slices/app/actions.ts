import type { StoreSet, StoreState } from '../../types';

export interface AppActions {
  /** Merges the given fields into the store. */
  set(fields: Partial<StoreState>): void;
}

export const appActions = (set: StoreSet): AppActions => ({
  set: (fields) => set(fields),
});
