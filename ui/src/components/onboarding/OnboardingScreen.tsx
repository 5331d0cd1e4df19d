// The first-run screen: downloads the recommended model by itself, shows its progress with
// rotating tips, and offers a retry after a failure or a cancel.
import { useEffect, useRef, useState } from 'react';
import logo from '../../assets/logo.png';
import { cancelDownload, downloadCatalogModel, recommendedModelId } from '../../app/models/downloads';
import type { TranslationKey } from '../../i18n/translate';
import { useT } from '../../i18n/useT';
import { platform } from '../../native/bridge';
import { isOffline } from '../../settings/defaults';
import { useStore } from '../../store';
import { downloadPercent, onboardingChoice } from '../models/catalog';
import { DownloadProgressBar } from '../models/DownloadProgressBar';
import { tipText } from './tipText';

export const TIP_EVERY_MS = 8000;
export const TIP_FADE_MS = 280;
const TIPS = Array.from({ length: 15 }, (_, i) => `onboarding.tip${i + 1}` as TranslationKey);

/** The tip shown and whether it is fading; rotates only while `busy`. */
function useRotatingTip(busy: boolean): { tip: TranslationKey; fading: boolean } {
  const [index, setIndex] = useState(0);
  const [fading, setFading] = useState(false);
  useEffect(() => {
    setIndex(0);
    setFading(false);
    if (!busy) return;
    let fade: ReturnType<typeof setTimeout> | undefined;
    const every = setInterval(() => {
      setFading(true);
      fade = setTimeout(() => {
        setIndex((i) => (i + 1) % TIPS.length);
        setFading(false);
      }, TIP_FADE_MS);
    }, TIP_EVERY_MS);
    return () => {
      clearInterval(every);
      clearTimeout(fade);
    };
  }, [busy]);
  return { tip: TIPS[index], fading };
}

export function OnboardingScreen() {
  const t = useT();
  const catalog = useStore((s) => s.catalog);
  const downloadingId = useStore((s) => s.downloadingId);
  const loadingModel = useStore((s) => s.loadingModel);
  const fraction = useStore((s) => s.downloadPct);
  const error = useStore((s) => s.error);
  const offline = useStore((s) => isOffline(s.settings));
  const [answer, setAnswer] = useState<{ id: string | null } | null>(null);
  const [cancelled, setCancelled] = useState(false);
  const started = useRef(false);

  useEffect(() => {
    let shown = true;
    void recommendedModelId().then((id) => shown && setAnswer({ id }));
    return () => {
      shown = false;
    };
  }, []);

  const chosen = onboardingChoice(catalog, answer !== null, answer?.id ?? null);
  const busy = downloadingId !== null || loadingModel;
  const blocked = offline && !busy;

  // A new busy period forgets an earlier cancel.
  useEffect(() => {
    if (busy) setCancelled(false);
  }, [busy]);

  // The download starts by itself once per display, unless the user cancelled.
  useEffect(() => {
    if (!chosen || blocked || busy || started.current || cancelled) return;
    started.current = true;
    void downloadCatalogModel(chosen.id);
  }, [chosen, blocked, busy, cancelled]);

  const { tip, fading } = useRotatingTip(busy);
  const percent = downloadPercent(fraction);
  const showRetry = !busy && (cancelled || !!error);

  let body;
  if (blocked) {
    body = (
      <>
        <h1 className="onboarding-title">{t('onboarding.downloadingTitle')}</h1>
        <p className="onboarding-hint">{t('models.offlineBlocksDownload')}</p>
      </>
    );
  } else if (chosen) {
    body = (
      <>
        <h1 className="onboarding-title">{t(loadingModel ? 'onboarding.preparingTitle' : 'onboarding.downloadingTitle')}</h1>
        {!showRetry && (
          <div className="onboarding-progress">
            <span className={`download-focus-pct${loadingModel ? ' is-loading' : ''}`}>
              {loadingModel ? t('models.downloadLoadingLabel') : `${percent} %`}
            </span>
            <DownloadProgressBar percent={percent} loading={loadingModel} />
          </div>
        )}
        {downloadingId !== null && !loadingModel && (
          <button type="button" className="btn-model ghost onboarding-cancel"
            onClick={() => {
              setCancelled(true);
              void cancelDownload();
            }}>
            {t('models.cancel')}
          </button>
        )}
        {busy && <p className={`onboarding-tip ${fading ? 'is-out' : 'is-in'}`}>{tipText(t(tip), platform())}</p>}
      </>
    );
  } else {
    body = <p className="onboarding-wait">{t('composer.loading')}</p>;
  }

  return (
    <main className="panel onboarding">
      <img className="brand-mark brand-mark-lg" src={logo} alt="Quorel" width={44} height={44} />
      {body}
      {showRetry && !blocked && (
        <div className="onboarding-retry">
          {error && <p className="onboarding-error" role="alert">{error}</p>}
          <button type="button" className="btn-model primary"
            onClick={() => {
              setCancelled(false);
              if (chosen) void downloadCatalogModel(chosen.id);
            }}>
            {t('onboarding.retry')}
          </button>
        </div>
      )}
    </main>
  );
}
