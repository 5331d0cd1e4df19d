// Moving between screens: the sheet screens open over the chat with the settings navigation.
import { invoke } from '../bridge';
import { pageSettings } from '../settings/presets';
import { useStore, type Screen } from '../store';
import { SHEET_SCREENS } from '../store/slices/app/state';

export interface NavControls {
  setSidebarExpanded(v: boolean): void;
  setSettingsNavOpen(v: boolean): void;
}

const SETTINGS_SHEETS: readonly Screen[] = ['settings', 'assistant', 'personalization'];

export async function openScreen(screen: Screen, nav: NavControls): Promise<void> {
  const store = useStore.getState;
  nav.setSidebarExpanded(true);
  nav.setSettingsNavOpen(true);
  if (SETTINGS_SHEETS.includes(screen)) {
    try {
      const stored = await invoke<Record<string, string>>('get_settings', {});
      store().set({ settings: pageSettings(stored), statusText: '', error: null, screen });
    } catch {
      store().set({ statusText: '', error: null, screen });
    }
    return;
  }
  store().set(screen === 'sources' ? { screen, error: null } : { screen });
}

/** Closes the settings navigation, going back to the chat from a sheet. */
export function closeSettingsNav(nav: NavControls): void {
  nav.setSettingsNavOpen(false);
  if (SHEET_SCREENS.includes(useStore.getState().screen)) useStore.getState().set({ screen: 'chat', error: null });
}

/** The sidebar's settings button. */
export function toggleSettings(navOpen: boolean, nav: NavControls): Promise<void> {
  if (navOpen) {
    closeSettingsNav(nav);
    return Promise.resolve();
  }
  return openScreen('settings', nav);
}
