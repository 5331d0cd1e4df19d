// The application's confirmations, one at a time, from the store's pending confirmation; each
// one is a dialog of its own, whose busy state and focus start afresh.
import { deleteProject } from '../../app/conversations';
import { openExternal } from '../../app/dataDir';
import { confirmOfflineDownload, deleteModel } from '../../app/models/downloads';
import { confirmOfflineEngineDownload } from '../../app/models/loadModel';
import { enableOffline } from '../../app/offline';
import { confirmOfflineMeaningDownload } from '../../app/sources/meaningModel';
import { factoryReset } from '../../app/settings/factoryReset';
import { useT } from '../../i18n/useT';
import { useStore } from '../../store';
import type { PendingConfirm } from '../../store/slices/dialogs/state';
import { ConfirmDialog } from '../ConfirmDialog';

export function AppDialogs() {
  const confirm = useStore((s) => s.confirm);
  return confirm && <Confirmation key={JSON.stringify(confirm)} confirm={confirm} />;
}

function Confirmation({ confirm }: { confirm: PendingConfirm }) {
  const t = useT();
  const close = useStore((s) => s.closeConfirm);
  const models = useStore((s) => s.models);
  switch (confirm.kind) {
    case 'offlineDownload':
    case 'offlineMeaningDownload':
      return (
        <ConfirmDialog title={t('confirm.offlineDownloadTitle')} description={t('confirm.offlineDownloadDesc')}
          confirmLabel={t('confirm.offlineDownloadConfirm')} busyLabel={t('confirm.offlineDownloadBusy')}
          onClose={close}
          onConfirm={() => (confirm.kind === 'offlineDownload' ? confirmOfflineDownload(confirm.catalogId) : confirmOfflineMeaningDownload())} />
      );
    case 'offlineEngineDownload':
      return (
        <ConfirmDialog title={t('confirm.offlineDownloadTitle')} description={t('confirm.offlineEngineDownloadDesc')}
          confirmLabel={t('confirm.offlineDownloadConfirm')} busyLabel={t('confirm.offlineDownloadBusy')}
          onClose={close} onConfirm={() => confirmOfflineEngineDownload(confirm.modelPath).catch(() => {})} />
      );
    case 'reenableOffline':
      return (
        <ConfirmDialog title={t('confirm.reenableOfflineTitle')} description={t('confirm.reenableOfflineDesc')}
          confirmLabel={t('confirm.reenableOfflineConfirm')} busyLabel={t('confirm.reenableOfflineBusy')}
          onClose={close} onConfirm={enableOffline} />
      );
    case 'deleteModel': {
      const name = models.find((m) => m.id === confirm.modelId)?.name || t('confirm.deleteModelFallbackName');
      return (
        <ConfirmDialog title={t('confirm.deleteModelTitle')} description={t('confirm.deleteModelDesc', { name })}
          confirmLabel={t('confirm.defaultConfirm')} danger onClose={close} onConfirm={() => deleteModel(confirm.modelId)} />
      );
    }
    case 'deleteProject':
      return (
        <ConfirmDialog title={confirm.name} description={t('projects.deleteProjectConfirm')}
          confirmLabel={t('confirm.defaultConfirm')} danger onClose={close} onConfirm={() => deleteProject(confirm.projectId)} />
      );
    case 'factoryReset':
      return (
        <ConfirmDialog title={t('confirm.factoryResetTitle')} description={t('confirm.factoryResetDesc')}
          confirmLabel={t('confirm.factoryResetConfirm')} busyLabel={t('confirm.factoryResetBusy')} danger
          onClose={close} onConfirm={factoryReset} />
      );
    case 'update':
      return (
        <ConfirmDialog title={t('settings.updateAvailableTitle')}
          description={t('settings.updateAvailableDesc', { latest: confirm.latest, current: confirm.current })}
          confirmLabel={t('settings.updateDownload')} busyLabel={t('settings.updateDownloadBusy')}
          onClose={close} onConfirm={() => openExternal(confirm.downloadUrl)} />
      );
  }
}
