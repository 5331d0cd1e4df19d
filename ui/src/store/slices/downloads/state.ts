export interface DownloadsFields {
  /** The catalog id of the running catalog download; one runs at a time. */
  downloadingId: string | null;
  /** The installed model the user asked to use on the model sheet, until its loading ends. */
  pendingModelPath: string | null;
  /** The user lifted the offline mode for the running download. */
  offlineLifted: boolean;
}

export const initialDownloadsFields = (): DownloadsFields => ({
  downloadingId: null,
  pendingModelPath: null,
  offlineLifted: false,
});
