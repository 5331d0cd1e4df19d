// The large progress bar of the download card and the onboarding screen.
import { useT } from '../../i18n/useT';

export function DownloadProgressBar({ percent, loading }: { percent: number; loading: boolean }) {
  const t = useT();
  return (
    <div className={`progress progress-lg${loading ? ' indeterminate' : ''}`} role="progressbar" aria-valuemin={0} aria-valuemax={100}
      aria-valuenow={loading ? undefined : percent} aria-label={t('models.downloadProgressAria')}>
      <div className="progress-fill" style={{ width: `${loading ? 100 : percent}%` }} />
    </div>
  );
}
