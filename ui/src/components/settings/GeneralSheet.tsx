// The general settings sheet: version and updates, language, offline mode, the data folder
// and the factory reset.
import { Copy, FolderOpen } from 'lucide-react';
import { useEffect, useState } from 'react';
import { copyText } from '../../app/clipboard';
import { appDataDir, appVersionText, openAppDataDir } from '../../app/settings/appInfo';
import { checkForUpdate } from '../../app/updateCheck';
import { writeSettings } from '../../app/settings/writer';
import { useT } from '../../i18n/useT';
import { isOffline, isOn } from '../../settings/defaults';
import { useStore } from '../../store';
import { SettingsGroup, SettingsRow, SettingsSelect, SettingsShell, SettingsToggle } from './SettingsFrame';

export function GeneralSheet() {
  const t = useT();
  const s = useStore((st) => st.settings);
  const pushToast = useStore((st) => st.pushToast);
  const openConfirm = useStore((st) => st.openConfirm);
  const [version, setVersion] = useState('-');
  const [dataDir, setDataDir] = useState<string | null>(null);
  const [checking, setChecking] = useState(false);
  const [opening, setOpening] = useState(false);

  useEffect(() => {
    let shown = true;
    void appVersionText().then((v) => shown && setVersion(v));
    appDataDir().then((d) => shown && setDataDir(d), () => {});
    return () => {
      shown = false;
    };
  }, []);

  const checkNow = () =>
    void checkForUpdate(false, {
      offer: (o) => openConfirm({ kind: 'update', ...o }),
      setBusy: setChecking,
    });

  const openFolder = async () => {
    setOpening(true);
    try {
      await openAppDataDir();
    } catch {
      pushToast('error', t('settings.dataFolderOpenFailed'));
    } finally {
      setOpening(false);
    }
  };

  const copyPath = async () => {
    if (dataDir !== null && (await copyText(dataDir))) pushToast('success', t('settings.dataFolderCopied'));
    else pushToast('error', t('settings.dataFolderCopyFailed'));
  };

  return (
    <SettingsShell title={t('settings.pageTitle')}>
      <SettingsGroup>
        <SettingsRow label={t('settings.appVersion')} control={<span className="settings-version">{version}</span>} />
        <SettingsRow label={t('settings.autoUpdateCheck')} hint={t('settings.autoUpdateCheckHint')}
          control={<SettingsToggle on={isOn(s.auto_update_check)} label={t('settings.autoUpdateCheck')}
            onChange={(on) => writeSettings({ auto_update_check: on ? 'true' : 'false' })} />} />
        <SettingsRow label={t('settings.checkUpdate')} hint={t('settings.checkUpdateHint')}
          control={
            <button type="button" className="btn-model ghost" disabled={checking} onClick={checkNow}>
              {t(checking ? 'settings.checkUpdateBusy' : 'settings.checkUpdateBtn')}
            </button>
          } />
        <SettingsRow label={t('settings.sectionLanguage')} hint={t('settings.sectionLanguageLead')}
          control={<SettingsSelect label={t('settings.ariaLanguage')} value={t.lang}
            options={[{ value: 'fr', label: t('settings.langFr') }, { value: 'en', label: t('settings.langEn') }]}
            onChange={(v) => writeSettings({ ui_lang: v === 'en' ? 'en' : 'fr' })} />} />
        <SettingsRow label={t('settings.offlineMode')} hint={t('settings.offlineModeHint')}
          control={<SettingsToggle on={isOffline(s)} label={t('settings.offlineMode')}
            onChange={(on) => writeSettings(on ? { offline_mode: 'true', web_search_active: 'false' } : { offline_mode: 'false' })} />} />
      </SettingsGroup>
      <SettingsGroup title={t('settings.sectionDataFolder')}>
        <SettingsRow label={t('settings.dataFolderLabel')} hint={t('settings.dataFolderHint')}
          control={
            <button type="button" className="btn-model ghost" disabled={opening || dataDir === null} onClick={() => void openFolder()}>
              <FolderOpen size={16} strokeWidth={1.7} aria-hidden="true" />
              {t(opening ? 'settings.dataFolderOpenBusy' : 'settings.dataFolderOpen')}
            </button>
          }
          extra={dataDir !== null ? (
            <div className="settings-path">
              <code className="settings-path-code" title={dataDir}>{dataDir}</code>
              <button type="button" className="settings-path-copy" aria-label={t('settings.dataFolderCopy')} title={t('settings.dataFolderCopy')}
                onClick={() => void copyPath()}>
                <Copy size={16} strokeWidth={1.7} aria-hidden="true" />
              </button>
            </div>
          ) : undefined} />
      </SettingsGroup>
      <SettingsGroup title={t('settings.sectionReset')}>
        <SettingsRow label={t('settings.factoryResetBtn')} hint={t('settings.sectionResetLead')}
          control={
            <button type="button" className="btn-model danger" onClick={() => openConfirm({ kind: 'factoryReset' })}>
              {t('settings.factoryResetBtn')}
            </button>
          } />
      </SettingsGroup>
    </SettingsShell>
  );
}
