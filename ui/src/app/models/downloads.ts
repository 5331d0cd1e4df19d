// Catalog downloads and what follows them (the model is loaded into a conversation), the
// cancel, the deletion of an installed model and the switch to another installed model.
import { errorText, friendlyError, isCancellation } from '../../errors/friendlyError';
import { tr } from '../../i18n/useT';
import { call } from '../../native/commands';
import { isOffline } from '../../settings/defaults';
import { useStore } from '../../store';
import { refreshConversation } from '../conversationRows';
import { newConversation } from '../conversations';
import { liftOfflineForDownload, offlineAfterFirstModel } from '../offline';
import { loadModel } from './loadModel';

const store = useStore.getState;

/** A download button: asks first while the offline mode is on. */
export function requestDownload(catalogId: string): void {
  if (isOffline(store().settings)) store().openConfirm({ kind: 'offlineDownload', catalogId });
  else void downloadCatalogModel(catalogId);
}

/** The offline question answered yes: lift the mode for this download and start it. */
export async function confirmOfflineDownload(catalogId: string): Promise<void> {
  await liftOfflineForDownload();
  store().setOfflineLifted(true);
  void downloadCatalogModel(catalogId);
}

export async function downloadCatalogModel(catalogId: string): Promise<void> {
  const firstModel = store().models.length === 0;
  const lifted = store().offlineLifted;
  store().setDownloadingId(catalogId);
  store().setError(null);
  store().setDownloadProgress(0, tr('app.statusDownloading'));
  try {
    const record = await call('download_model', { catalogId });
    const models = await call('list_local_models');
    store().setDownloadingId(null);
    store().setModels(models);
    store().setScreen('chat');
    store().setDownloadProgress(null, '');
    const activeId = store().activeId;
    if (!activeId) {
      await newConversation({ path: record.path, ephemeral: false });
    } else {
      await call('set_conversation_model', { id: activeId, modelPath: record.path });
      await refreshConversation(activeId);
    }
    try {
      await loadModel(record.path);
    } catch {
      return; // shown by the loading routine, on the screen and in its toast
    }
    if (firstModel) await offlineAfterFirstModel();
    store().pushToast('success', tr('app.toastModelReady'));
    if (lifted && !isOffline(store().settings)) store().openConfirm({ kind: 'reenableOffline' });
  } catch (e) {
    const mapped = friendlyError(e);
    const cancelled = isCancellation(mapped);
    store().setError(cancelled ? null : mapped);
    store().setDownloadProgress(null, '');
    if (cancelled) store().pushToast('info', tr('app.toastDownloadCancelled'));
    else store().pushToast('error', mapped);
  } finally {
    store().setOfflineLifted(false);
    store().setDownloadingId(null);
  }
}

/** The download then fails with the native cancellation text and ends as cancelled. */
export async function cancelDownload(): Promise<void> {
  try {
    await call('cancel_download');
    store().setStatus(tr('app.statusCancelling'));
  } catch (e) {
    store().setError(errorText(e));
    store().pushToast('error', tr('app.toastCancelDownloadFailed'));
  }
}

/** The confirmed deletion; a failure stays in the dialog (it rejects). */
export async function deleteModel(modelId: string): Promise<void> {
  await call('delete_model', { id: modelId });
  // The native side lifts the offline mode with the last model, so that the onboarding can
  // download again: the page reads the mode back.
  const [models, runtime, conversations, stored] = await Promise.all([
    call('list_local_models'),
    call('runtime_status'),
    call('list_conversations'),
    call('get_settings').catch(() => null),
  ]);
  if (typeof stored?.offline_mode === 'string') store().patchSettings({ offline_mode: stored.offline_mode });
  store().setModels(models);
  store().setRuntime(runtime);
  store().setConversations(conversations);
  store().setScreen(models.length > 0 ? 'models' : 'onboarding');
  store().pushToast('success', tr('app.toastModelDeleted'));
}

/** The open conversation moves to another installed model, which is then loaded. */
export async function switchConversationModel(path: string): Promise<void> {
  const activeId = store().activeId;
  if (activeId) {
    try {
      await call('set_conversation_model', { id: activeId, modelPath: path });
    } catch (e) {
      store().pushToast('error', friendlyError(e));
      throw e;
    }
    await refreshConversation(activeId);
  }
  await loadModel(path);
}

/** "Use" on the model sheet: the row shows as loading until the switch ends. */
export async function chooseInstalledModel(path: string): Promise<void> {
  store().setPendingModelPath(path);
  try {
    await switchConversationModel(path);
  } catch {
    // already shown by the switch or the loading routine
  } finally {
    store().setPendingModelPath(null);
  }
}

/** The catalog id the machine's memory suggests, or null (also when the query fails). */
export async function recommendedModelId(): Promise<string | null> {
  try {
    return (await call('host_recommendation')).recommended_model_id ?? null;
  } catch {
    return null;
  }
}
