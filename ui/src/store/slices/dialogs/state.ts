import type { Project } from '../../../types';

/** A confirmation the application asks (one shown at a time, the others waiting in turn). */
export type PendingConfirm =
  | { kind: 'offlineDownload'; catalogId: string }
  /** The same question for the model that meaning search needs. */
  | { kind: 'offlineMeaningDownload' }
  /** The same question for the engine a model load needs. */
  | { kind: 'offlineEngineDownload'; modelPath: string }
  | { kind: 'reenableOffline' }
  | { kind: 'deleteModel'; modelId: string }
  | { kind: 'deleteProject'; projectId: string; name: string }
  | { kind: 'factoryReset' }
  | { kind: 'update'; current: string; latest: string; downloadUrl: string };

export interface DialogsFields {
  confirm: PendingConfirm | null;
  /** Asked while another was shown: each shows when the one before it is answered. */
  waitingConfirms: PendingConfirm[];
  /** The project modal's subject: a new project (null project) or an existing one; null when closed. */
  projectModal: { project: Project | null } | null;
}

export const initialDialogsFields = (): DialogsFields => ({ confirm: null, waitingConfirms: [], projectModal: null });
