import type { StoreSet } from '../../types';
import type { PendingConfirm } from './state';

export interface DialogsActions {
  openConfirm(c: PendingConfirm): void;
  closeConfirm(): void;
}

export const dialogsActions = (set: StoreSet): DialogsActions => ({
  openConfirm: (confirm) => set({ confirm }),
  closeConfirm: () => set({ confirm: null }),
});
