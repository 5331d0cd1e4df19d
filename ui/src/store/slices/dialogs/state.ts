import type { Project } from '../../../types';

/** The confirmation the application shows, if any (one at a time). */
export type PendingConfirm =
  | { kind: 'offlineDownload'; catalogId: string }
  | { kind: 'reenableOffline' }
  | { kind: 'deleteModel'; modelId: string }
  | { kind: 'deleteProject'; projectId: string; name: string }
  | { kind: 'factoryReset' }
  | { kind: 'update'; current: string; latest: string; downloadUrl: string };

export interface DialogsFields {
  confirm: PendingConfirm | null;
  /** The project modal's subject: a new project (null project) or an existing one; null when closed. */
  projectModal: { project: Project | null } | null;
}

export const initialDialogsFields = (): DialogsFields => ({ confirm: null, projectModal: null });
