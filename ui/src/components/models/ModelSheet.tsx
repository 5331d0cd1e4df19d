// The model sheet: the catalog by tier with the installed models, downloads with progress,
// and the focus card while a catalog model downloads and loads.
import { useEffect, useState } from 'react';
import { recommendedModelId } from '../../app/models/downloads';
import { effectiveModel } from '../../app/models/effectiveModel';
import { useT } from '../../i18n/useT';
import { useStore } from '../../store';
import { serverState, TIERS, tierGroups } from './catalog';
import { DownloadFocus } from './DownloadFocus';
import { ModelRow } from './ModelRow';

const SERVER_LABELS = { loading: 'models.statusLoading', ready: 'models.statusActive', idle: 'models.statusWaiting' } as const;

export function ModelSheet() {
  const t = useT();
  const catalog = useStore((s) => s.catalog);
  const downloadingId = useStore((s) => s.downloadingId);
  const loadingModel = useStore((s) => s.loadingModel);
  const fraction = useStore((s) => s.downloadPct);
  const error = useStore((s) => s.error);
  const active = useStore(effectiveModel);
  const server = useStore((s) => serverState(s.loadingModel, s.runtime?.ready));
  const [recommended, setRecommended] = useState<string | null>(null);
  const [tab, setTab] = useState('all');

  useEffect(() => {
    let shown = true;
    void recommendedModelId().then((id) => shown && setRecommended(id));
    return () => {
      shown = false;
    };
  }, []);

  const downloading = downloadingId ? catalog.find((m) => m.id === downloadingId) : undefined;
  if (downloading) {
    return (
      <div className="model-shell focus-mode">
        <DownloadFocus model={downloading} fraction={fraction} loading={loadingModel} />
      </div>
    );
  }

  return (
    <div className="model-shell">
      <header className="stats-header">
        <h1 className="stats-title">{t('models.pageTitle')}</h1>
        <span className={`pill pill-status-${server}`}>{t(SERVER_LABELS[server])}</span>
      </header>
      <section className="model-catalog">
        <h2 className="model-section-title">{t('models.catalogue')}</h2>
        <div className="tier-tabs" role="tablist">
          {[{ id: 'all', label: 'models.tierAll' as const }, ...TIERS].map((tier) => (
            <button key={tier.id} type="button" role="tab" aria-selected={tab === tier.id}
              className={`tier-tab${tab === tier.id ? ' active' : ''}`} onClick={() => setTab(tier.id)}>
              {t(tier.label)}
            </button>
          ))}
        </div>
        {tierGroups(catalog, tab, recommended).map((g) => (
          <div key={g.tier.id} className="model-tier">
            <h3 className="model-tier-title">{t(g.tier.label)}</h3>
            <ul className="model-list">
              {g.rows.map((m) => (
                <ModelRow key={m.id} model={m} tierLabel={t(g.tier.label)} recommended={m.id === recommended} activePath={active} />
              ))}
            </ul>
          </div>
        ))}
        {error && <p className="model-error error" role="alert">{error}</p>}
      </section>
    </div>
  );
}
