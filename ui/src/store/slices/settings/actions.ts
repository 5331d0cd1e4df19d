import type { Settings } from '../../../settings/defaults';
import type { StoreSet } from '../../types';

export interface SettingsActions {
  /** Merges the given keys into the page's copy of the settings. */
  patchSettings(patch: Partial<Settings>): void;
  /** Replaces the page's copy (after a reload of the stored values). */
  replaceSettings(settings: Settings): void;
}

export const settingsActions = (set: StoreSet): SettingsActions => ({
  patchSettings: (patch) => set((s) => ({ settings: { ...s.settings, ...patch } })),
  replaceSettings: (settings) => set({ settings }),
});
