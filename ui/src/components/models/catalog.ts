// How the model sheet orders the catalog and reads the installed models and download progress.
import type { TranslationKey } from '../../i18n/translate';
import type { CatalogModel, ModelRecord } from '../../types';

export const TIERS: readonly { id: string; label: TranslationKey }[] = [
  { id: 'minimal', label: 'models.tierMinimal' },
  { id: 'medium', label: 'models.tierMedium' },
  { id: 'high', label: 'models.tierHigh' },
  { id: 'very_high', label: 'models.tierVeryHigh' },
  { id: 'ultra', label: 'models.tierUltra' },
];

const stripCatalog = (source: string) => source.replace('catalog:', '');

/** The installed record of a catalog id, if any. */
export function recordFor(models: ModelRecord[], catalogId: string): ModelRecord | undefined {
  return models.find((m) => m.source === `catalog:${catalogId}` || stripCatalog(m.source) === catalogId);
}

export interface TierGroup {
  tier: (typeof TIERS)[number];
  rows: CatalogModel[];
}

/** One group per tier with rows (filtered by the tab), the recommended model first in its tier. */
export function tierGroups(catalog: CatalogModel[], tab: string, recommendedId: string | null): TierGroup[] {
  return TIERS.filter((tier) => tab === 'all' || tab === tier.id)
    .map((tier) => {
      const rows = catalog.filter((m) => m.tier === tier.id);
      const reco = rows.findIndex((m) => m.id === recommendedId);
      if (reco > 0) rows.unshift(...rows.splice(reco, 1));
      return { tier, rows };
    })
    .filter((g) => g.rows.length > 0);
}

/** The download percentage shown: the rounded fraction, 0 when unknown. */
export const downloadPercent = (fraction: number | null): number => Math.round((fraction ?? 0) * 100);

export function downloadPhase(fraction: number | null, loadingModel: boolean): TranslationKey {
  if (loadingModel) return 'models.downloadPhasePrep';
  const pct = downloadPercent(fraction);
  if (fraction === null || pct < 92) return 'models.downloadPhaseProgress';
  if (pct < 100) return 'models.downloadPhaseVision';
  return 'models.downloadPhaseFinalize';
}

/**
 * The model the onboarding downloads: none until the catalog and the recommendation are there;
 * the recommended row (the first row when that id is unknown); without an id, the first
 * "minimal" row, or the first row.
 */
export function onboardingChoice(catalog: CatalogModel[], answered: boolean, recommendedId: string | null): CatalogModel | null {
  if (catalog.length === 0 || !answered) return null;
  if (recommendedId) return catalog.find((m) => m.id === recommendedId) ?? catalog[0];
  return catalog.find((m) => m.tier === 'minimal') ?? catalog[0];
}

export type ServerState = 'loading' | 'ready' | 'idle';

export function serverState(loadingModel: boolean, ready: boolean | undefined): ServerState {
  if (loadingModel) return 'loading';
  return ready ? 'ready' : 'idle';
}
