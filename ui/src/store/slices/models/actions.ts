import type { CatalogModel, ModelRecord, RuntimeStatus } from '../../../types';
import type { StoreSet } from '../../types';

export interface ModelsActions {
  setModels(models: ModelRecord[]): void;
  setCatalog(catalog: CatalogModel[]): void;
  setRuntime(runtime: RuntimeStatus | null): void;
  /** The model-loading routine starts: no error, its status text on the line. */
  modelLoadStarted(statusText: string): void;
  /** It ends, with the server's state and the error shown (or none). */
  modelLoadEnded(runtime: RuntimeStatus | null, error: string | null): void;
}

export const modelsActions = (set: StoreSet): ModelsActions => ({
  setModels: (models) => set({ models }),
  setCatalog: (catalog) => set({ catalog }),
  setRuntime: (runtime) => set({ runtime }),
  modelLoadStarted: (statusText) => set({ loadingModel: true, error: null, statusText }),
  modelLoadEnded: (runtime, error) =>
    set({ runtime, loadingModel: false, statusText: '', downloadPct: null, ...(error !== null ? { error } : {}) }),
});
