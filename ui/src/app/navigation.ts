// Moving between screens: the sheet screens open over the chat with the settings navigation.
import { call } from '../native/commands';
import { pageSettings } from '../settings/presets';
import { useStore, type Screen } from '../store';
import { unsavedSettings } from './settings/writer';
import { SHEET_SCREENS } from '../store/slices/ui/state';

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
    // The sheet shows at once with the page's settings; the stored ones replace them when they
    // come, unless a setting changed in between (the answer would undo the change). Values the
    // writer has not stored yet stay as the page holds them.
    store().clearStatus();
    store().setScreen(screen);
    const shown = store().settings;
    try {
      const stored = await call('get_settings');
      if (store().settings === shown) store().replaceSettings({ ...pageSettings(stored), ...unsavedSettings() });
    } catch {
      // the sheet keeps the page's settings
    }
    return;
  }
  if (screen === 'sources') store().setError(null);
  store().setScreen(screen);
}

/** Closes the settings navigation, going back to the chat from a sheet. */
export function closeSettingsNav(nav: NavControls): void {
  nav.setSettingsNavOpen(false);
  const store = useStore.getState();
  if (SHEET_SCREENS.includes(store.screen)) {
    store.setScreen('chat');
    store.setError(null);
  }
}

/** The sidebar's settings button. */
export function toggleSettings(navOpen: boolean, nav: NavControls): Promise<void> {
  if (navOpen) {
    closeSettingsNav(nav);
    return Promise.resolve();
  }
  return openScreen('settings', nav);
}
