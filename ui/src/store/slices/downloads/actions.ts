import type { StoreSet } from '../../types';

export interface DownloadsActions {
  setDownloadingId(id: string | null): void;
  setPendingModelPath(path: string | null): void;
  setOfflineLifted(lifted: boolean): void;
}

export const downloadsActions = (set: StoreSet): DownloadsActions => ({
  setDownloadingId: (downloadingId) => set({ downloadingId }),
  setPendingModelPath: (pendingModelPath) => set({ pendingModelPath }),
  setOfflineLifted: (offlineLifted) => set({ offlineLifted }),
});
