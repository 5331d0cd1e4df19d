/** The confirmation the application shows, if any (one at a time). */
export type PendingConfirm =
  | { kind: 'offlineDownload'; catalogId: string }
  | { kind: 'reenableOffline' }
  | { kind: 'deleteModel'; modelId: string }
  | { kind: 'factoryReset' }
  | { kind: 'update'; current: string; latest: string; downloadUrl: string };

export interface DialogsFields {
  confirm: PendingConfirm | null;
}

export const initialDialogsFields = (): DialogsFields => ({ confirm: null });
