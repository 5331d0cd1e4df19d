// The page's own changes of the offline mode and of the web-search switch. These write with
// `set_setting` directly (not through the settings writer) and keep the page's copy in step.
import { call } from '../native/commands';
import { tr } from '../i18n/useT';
import { isOffline } from '../settings/defaults';
import { useStore } from '../store';

const setSetting = (key: string, value: string) => call('set_setting', { key, value });

/** The composer's web-search switch: shown at once, put back with a toast when the write fails. */
export async function setWebSearchActive(on: boolean): Promise<void> {
  const store = useStore.getState;
  const previous = store().settings.web_search_active;
  const value = on ? 'true' : 'false';
  store().patchSettings({ web_search_active: value });
  try {
    await setSetting('web_search_active', value);
  } catch {
    store().patchSettings({ web_search_active: previous });
    store().pushToast('error', tr('app.toastWebSearchSaveFailed'));
  }
}

/** Turns the offline mode on (which also stops the web search); the caller decides what a failure means. */
export async function enableOffline(): Promise<void> {
  await setSetting('offline_mode', 'true');
  useStore.getState().patchSettings({ offline_mode: 'true', web_search_active: 'false' });
}

/** After the first model is downloaded and loaded: offline from then on, failures ignored. */
export async function offlineAfterFirstModel(): Promise<void> {
  if (isOffline(useStore.getState().settings)) return;
  await enableOffline().catch(() => {});
}

/** The user lifts the offline mode to download a model. */
export async function liftOfflineForDownload(): Promise<void> {
  await setSetting('offline_mode', 'false');
  useStore.getState().patchSettings({ offline_mode: 'false' });
}
