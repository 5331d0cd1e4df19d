// The version check: silent once after start-up, or on demand from the settings screen.
import { call } from '../native/commands';
import { tr } from '../i18n/useT';
import { isOffline } from '../settings/defaults';
import { useStore } from '../store';

export interface UpdateOffer {
  current: string;
  latest: string;
  downloadUrl: string;
}

export interface UpdateCheckHooks {
  offer(o: UpdateOffer): void;
  setBusy?(busy: boolean): void;
}

export async function checkForUpdate(silent: boolean, hooks: UpdateCheckHooks): Promise<void> {
  const store = useStore.getState;
  if (isOffline(store().settings)) {
    if (!silent) store().pushToast('error', tr('settings.updateOfflineBlocked'));
    return;
  }
  if (!silent) hooks.setBusy?.(true);
  try {
    const r = await call('check_app_update');
    if (r.update_available) hooks.offer({ current: r.current, latest: r.latest, downloadUrl: r.download_url });
    else if (!silent) store().pushToast('success', tr('settings.updateUpToDate', { version: r.current }));
  } catch {
    if (!silent) store().pushToast('error', tr('settings.updateCheckFailed'));
  } finally {
    if (!silent) hooks.setBusy?.(false);
  }
}

/** The silent check runs once per page life, unless switched off or offline. */
export function shouldRunSilentCheck(settings: { auto_update_check: string; offline_mode: string }): boolean {
  return settings.auto_update_check !== 'false' && settings.offline_mode !== 'true';
}
