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

export const dialogsActions = (set: StoreSet): DialogsActions => ({
  openConfirm: (confirm) => set({ confirm }),
  closeConfirm: () => set({ confirm: null }),
  openProjectModal: (project) => set({ projectModal: { project } }),
  closeProjectModal: () => set({ projectModal: null }),
});
