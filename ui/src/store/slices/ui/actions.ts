import type { Settings } from '../../../settings/defaults';
import type { AppBoot, CatalogModel, Conversation, ModelRecord, Project } from '../../../types';
import type { StoreSet } from '../../types';
import type { Screen } from './state';

/** What the start-up sequence puts into the store in one update. */
export interface BootSnapshot {
  runtime: AppBoot['runtime'];
  catalog: CatalogModel[];
  models: ModelRecord[];
  conversations: Conversation[];
  projects: Project[];
  screen: Screen;
  settings: Settings;
  activeId: string | null;
}

export interface UiActions {
  setScreen(screen: Screen): void;
  setStatus(text: string): void;
  setError(error: string | null): void;
  /** Empties the status line and clears the error. */
  clearStatus(): void;
  setDownloadProgress(pct: number | null, statusText: string): void;
  bootSucceeded(snapshot: BootSnapshot): void;
  bootFailed(error: string): void;
}

export const uiActions = (set: StoreSet): UiActions => ({
  setScreen: (screen) => set({ screen }),
  setStatus: (statusText) => set({ statusText }),
  setError: (error) => set({ error }),
  clearStatus: () => set({ statusText: '', error: null }),
  setDownloadProgress: (downloadPct, statusText) => set({ downloadPct, statusText }),
  bootSucceeded: (snapshot) => set({ ready: true, ...snapshot }),
  bootFailed: (error) => set({ ready: true, error, screen: 'welcome' }),
});
