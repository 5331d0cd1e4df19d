// The one way the page makes the inference server run a model: install the server if needed,
// then start it with the model. A newer call overtakes an older one, whose answer is dropped.
import { call } from '../../native/commands';
import { errorText, friendlyError } from '../../errors/friendlyError';
import { liftOfflineForDownload } from '../offline';
import { tr } from '../../i18n/useT';
import { useStore, type StoreState } from '../../store';
import { selectLang } from '../../store/slices/settings/selectors';
import type { RuntimeStatus } from '../../types';
import { effectiveModel } from './effectiveModel';
import { modelLabel } from './label';

let counter = 0;

const STOPPED: RuntimeStatus = { running: false, ready: false, port: null, model_path: null, binary_path: null };

/** Status texts of the server install ("Préparation du moteur…" and its percentage form). */
export function isEnginePrepText(text: string): boolean {
  const prefix = tr('app.statusEnginePrep').split('…')[0].trim();
  return prefix !== '' && text.startsWith(prefix);
}

/**
 * The composer's load line: while a model loads, the status text, or the effective model's
 * loading text when the status is empty; otherwise only a server-install text.
 */
export function loadStatusLine(s: StoreState): string | undefined {
  if (s.loadingModel) {
    if (s.statusText) return s.statusText;
    const model = effectiveModel(s);
    return model ? tr('app.statusLoadingModelNamed', { label: modelLabel(model, s.models, selectLang(s)) }) : tr('app.statusLoadingModel');
  }
  return isEnginePrepText(s.statusText) ? s.statusText : undefined;
}

/** A quiet load (one the page starts by itself) reports its failure to the caller only. */
export async function loadModel(path: string, o: { quiet?: boolean } = {}): Promise<RuntimeStatus> {
  const ticket = ++counter;
  const store = useStore.getState;
  const loadingText = tr('app.statusLoadingModelNamed', {
    label: modelLabel(path, store().models, selectLang(store())),
  });
  store().modelLoadStarted(loadingText);
  const overtaken = () => ticket !== counter;
  let installing = true;
  try {
    await call('ensure_runtime');
    installing = false;
    if (overtaken()) return store().runtime ?? STOPPED;
    if (!isEnginePrepText(store().statusText)) store().setStatus(loadingText);
    const status = await call('runtime_start', { modelPath: path });
    if (!overtaken()) store().modelLoadEnded(status, null);
    return status;
  } catch (e) {
    if (overtaken()) throw e;
    // Offline, the engine that is not there yet is named, and its one download offered.
    const engineOffline = installing && isOfflineRefusal(e);
    const mapped = engineOffline ? tr('app.toastEngineNeedsNetwork') : friendlyError(e);
    let runtime = store().runtime;
    try {
      runtime = await call('runtime_status');
    } catch {
      // keep the last known status
    }
    store().modelLoadEnded(runtime, o.quiet ? null : mapped);
    if (!o.quiet) store().pushToast('error', mapped);
    if (!o.quiet && engineOffline) store().openConfirm({ kind: 'offlineEngineDownload', modelPath: path });
    throw e;
  }
}

const isOfflineRefusal = (e: unknown) => errorText(e).startsWith('Mode hors-ligne activé');

/** The offline question answered yes: lift the mode, install the engine with the model, then offer the mode back. */
export async function confirmOfflineEngineDownload(modelPath: string): Promise<void> {
  await liftOfflineForDownload();
  await loadModel(modelPath);
  useStore.getState().openConfirm({ kind: 'reenableOffline' });
}
