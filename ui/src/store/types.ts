import type { AppActions } from './slices/app/actions';
import type { AppFields } from './slices/app/state';
import type { SettingsActions } from './slices/settings/actions';
import type { SettingsFields } from './slices/settings/state';
import type { ToastActions } from './slices/toasts/actions';
import type { ToastFields } from './slices/toasts/state';

export type StoreState = AppFields & SettingsFields & ToastFields & AppActions & SettingsActions & ToastActions;

export type StoreSet = (
  partial: Partial<StoreState> | ((s: StoreState) => Partial<StoreState>),
) => void;
