// One catalog row of the model sheet, with the action its state allows.
import { cancelDownload, requestDownload, chooseInstalledModel } from '../../app/models/downloads';
import { useT } from '../../i18n/useT';
import { isOffline } from '../../settings/defaults';
import { useStore } from '../../store';
import { selectLang } from '../../store/slices/settings/selectors';
import type { CatalogModel } from '../../types';
import { downloadPercent, recordFor } from './catalog';
import { sizeLabel } from '../../util/numbers';
import { catalogDescription } from './catalogTexts';

export interface ModelRowProps {
  model: CatalogModel;
  tierLabel: string;
  recommended: boolean;
  activePath: string | null;
}

export function ModelRow({ model, tierLabel, recommended, activePath }: ModelRowProps) {
  const t = useT();
  const record = useStore((s) => recordFor(s.models, model.id));
  const downloadingId = useStore((s) => s.downloadingId);
  const pending = useStore((s) => s.pendingModelPath);
  const ready = useStore((s) => s.runtime?.ready === true);
  const fraction = useStore((s) => s.downloadPct);
  const offline = useStore((s) => isOffline(s.settings));
  const openConfirm = useStore((s) => s.openConfirm);
  const lang = useStore(selectLang);

  const isActive = !!record && record.path === activePath && pending === null && ready;
  const isPending = !!record && pending === record.path;
  const meta = [model.params, `${sizeLabel(model.size_label, lang)}${t('models.diskSuffix')}`, sizeLabel(model.ram_label, lang), model.license]
    .filter(Boolean)
    .join(' - ');

  let actions;
  if (record) {
    actions = (
      <>
        {isPending ? (
          <button type="button" className="btn-model ghost is-busy" disabled>{t('models.statusLoading')}</button>
        ) : (
          !isActive && pending === null && (
            <button type="button" className="btn-model primary" onClick={() => void chooseInstalledModel(record.path)}>{t('models.use')}</button>
          )
        )}
        {!isPending && (
          <button type="button" className="btn-model danger" disabled={pending !== null}
            onClick={() => openConfirm({ kind: 'deleteModel', modelId: record.id })}>
            {t('models.delete')}
          </button>
        )}
      </>
    );
  } else if (downloadingId === model.id) {
    const pct = fraction === null ? null : downloadPercent(fraction);
    actions = (
      <>
        <div className="progress" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={pct ?? undefined}>
          <div className="progress-fill" style={{ width: `${pct ?? 0}%` }} />
        </div>
        <span className="model-progress-pct">{pct === null ? '…' : `${pct} %`}</span>
        <button type="button" className="btn-model ghost" onClick={() => void cancelDownload()}>{t('models.cancel')}</button>
      </>
    );
  } else {
    actions = (
      <button type="button" className="btn-model primary" disabled={downloadingId !== null}
        title={offline ? t('models.offlineBlocksDownload') : undefined} onClick={() => requestDownload(model.id)}>
        {t('models.download')}
      </button>
    );
  }

  return (
    <li className={`model-row${record ? ' installed' : ''}${isActive ? ' active' : ''}`} data-catalog-id={model.id}>
      <div className="model-row-info">
        <div className="model-row-head">
          <span className="model-name">{model.name}</span>
          <span className="pill muted">{tierLabel}</span>
          {recommended && <span className="pill pill-reco">{t('models.recommended')}</span>}
          {isActive && <span className="pill pill-status-ready">{t('models.statusActive')}</span>}
        </div>
        <p className="model-desc">{catalogDescription(model, lang)}</p>
        <p className="model-meta">{meta}</p>
      </div>
      <div className="model-row-actions">{actions}</div>
    </li>
  );
}
