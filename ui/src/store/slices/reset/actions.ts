import type { StoreFields, StoreSet } from '../../types';

export interface ResetActions {
  /** Every field back to its value at script load, but started and with its toasts, then `fields`. */
  startOver(fields: Partial<StoreFields>): void;
}

export const resetActions = (set: StoreSet, initial: () => StoreFields): ResetActions => ({
  startOver: (fields) => set((s) => ({ ...initial(), ready: true, toasts: s.toasts, ...fields })),
});
