// The page's one observable store. Created once when the script loads; handlers read its
// current value (`useStore.getState()`) rather than the value of the render that made them.
import { create } from 'zustand';
import { appActions } from './slices/app/actions';
import { initialAppFields } from './slices/app/state';
import { settingsActions } from './slices/settings/actions';
import { initialSettingsFields } from './slices/settings/state';
import { toastActions } from './slices/toasts/actions';
import { initialToastFields } from './slices/toasts/state';
import type { StoreState } from './types';

export const createAppStore = () =>
  create<StoreState>()((set) => ({
    ...initialAppFields(),
    ...initialSettingsFields(),
    ...initialToastFields(),
    ...appActions(set),
    ...settingsActions(set),
    ...toastActions(set),
  }));

export const useStore = createAppStore();

export type { StoreState } from './types';
export type { Screen } from './slices/app/state';
