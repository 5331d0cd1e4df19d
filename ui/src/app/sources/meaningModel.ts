// The embedding model, which meaning search needs: a folder scan fetches it only while online,
// and the offline mode is on from the first model download. The sources screen asks whether it
// is there and offers its download, with the confirmation a catalog download gets offline.
import { createStore } from 'zustand/vanilla';
import { errorText, friendlyError, isCancellation } from '../../errors/friendlyError';
import { tr } from '../../i18n/useT';
import { call } from '../../native/commands';
import { isOffline } from '../../settings/defaults';
import { useStore } from '../../store';
import type { DownloadProgress } from '../../types';
import { progressFraction } from '../downloadEvents';
import { subscribeAll } from '../events';
import { liftOfflineForDownload } from '../offline';

export const EMBED_DOWNLOAD_KIND = 'embed-model';

export interface MeaningModelState {
  /** unknown until asked (and when asking fails, so that nothing is claimed). */
  status: 'unknown' | 'present' | 'missing' | 'downloading';
  /** The download's fraction done, when its size is known. */
  fraction: number | null;
}

/** Kept between visits of the screen: a download goes on when the screen is left. */
export const meaningModel = createStore<MeaningModelState>(() => ({ status: 'unknown', fraction: null }));

/** For tests. */
export function forgetMeaningModel(): void {
  meaningModel.setState({ status: 'unknown', fraction: null });
}

/** Asks the native side whether the model is there; a running download keeps its state. */
export async function checkMeaningModel(): Promise<void> {
  if (meaningModel.getState().status === 'downloading') return;
  try {
    const present = await call('embedding_model_present');
    if (meaningModel.getState().status !== 'downloading') meaningModel.setState({ status: present ? 'present' : 'missing' });
  } catch {
    meaningModel.setState({ status: 'unknown' });
  }
}

/** The download button: asks first while the offline mode is on. */
export function requestMeaningModel(): void {
  const store = useStore.getState();
  if (meaningModel.getState().status === 'downloading') return;
  if (isOffline(store.settings)) store.openConfirm({ kind: 'offlineMeaningDownload' });
  else void downloadMeaningModel(false);
}

/** The offline question answered yes: lift the mode for this download and start it. */
export async function confirmOfflineMeaningDownload(): Promise<void> {
  await liftOfflineForDownload();
  void downloadMeaningModel(true);
}

async function downloadMeaningModel(lifted: boolean): Promise<void> {
  const store = useStore.getState;
  meaningModel.setState({ status: 'downloading', fraction: null });
  const unsubscribe = subscribeAll({
    'model:download': (p: DownloadProgress) => {
      if (p.kind === EMBED_DOWNLOAD_KIND && !p.done) meaningModel.setState({ fraction: progressFraction(p) });
    },
  });
  try {
    await call('download_embedding_model');
    meaningModel.setState({ status: 'present', fraction: null });
    store().pushToast('success', tr('sources.toastMeaningReady'));
    if (lifted && !isOffline(store().settings)) store().openConfirm({ kind: 'reenableOffline' });
  } catch (e) {
    meaningModel.setState({ status: 'missing', fraction: null });
    const mapped = friendlyError(e);
    if (isCancellation(mapped)) store().pushToast('info', tr('app.toastDownloadCancelled'));
    else store().pushToast('error', mapped || errorText(e));
  } finally {
    unsubscribe();
  }
}
