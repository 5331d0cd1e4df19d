// The card the model sheet shows alone while one of its catalog models downloads and loads.
import logo from '../../assets/logo.png';
import { cancelDownload } from '../../app/models/downloads';
import { useT } from '../../i18n/useT';
import type { CatalogModel } from '../../types';
import { downloadPercent, downloadPhase } from './catalog';
import { DownloadProgressBar } from './DownloadProgressBar';

export function DownloadFocus({ model, fraction, loading }: { model: CatalogModel; fraction: number | null; loading: boolean }) {
  const t = useT();
  const percent = downloadPercent(fraction);
  return (
    <div className="download-focus">
      <img className="brand-mark brand-mark-md" src={logo} alt="" width={40} height={40} />
      <h2 className="download-focus-title">{model.name}</h2>
      <p className="download-focus-lead">{t('models.downloadFocusLead')}</p>
      <div className="download-focus-progress">
        <span className={`download-focus-pct${loading ? ' is-loading' : ''}`}>{loading ? t('models.downloadLoadingLabel') : `${percent} %`}</span>
        <DownloadProgressBar percent={percent} loading={loading} />
        <p className="download-focus-phase">{t(downloadPhase(fraction, loading))}</p>
      </div>
      {!loading && (
        <button type="button" className="btn-model ghost download-focus-cancel" onClick={() => void cancelDownload()}>
          {t('models.cancel')}
        </button>
      )}
    </div>
  );
}
