import type { Project } from '../../../types';
import type { StoreSet } from '../../types';
import type { PendingConfirm } from './state';

export interface DialogsActions {
  openConfirm(c: PendingConfirm): void;
  closeConfirm(): void;
  /** Opens the project modal on a project, or for a new one. */
  openProjectModal(project: Project | null): void;
  closeProjectModal(): void;
}

const same = (a: PendingConfirm) => (b: PendingConfirm | null) => JSON.stringify(a) === JSON.stringify(b);

export const dialogsActions = (set: StoreSet): DialogsActions => ({
  openConfirm: (confirm) =>
    set((s) => {
      if (!s.confirm) return { confirm };
      if (same(confirm)(s.confirm) || s.waitingConfirms.some(same(confirm))) return {};
      return { waitingConfirms: [...s.waitingConfirms, confirm] };
    }),
  closeConfirm: () => set((s) => ({ confirm: s.waitingConfirms[0] ?? null, waitingConfirms: s.waitingConfirms.slice(1) })),
  openProjectModal: (project) => set({ projectModal: { project } }),
  closeProjectModal: () => set({ projectModal: null }),
});
