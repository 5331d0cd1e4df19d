import { describe, expect, it } from 'vitest';
import type { CatalogModel, ModelRecord } from '../../types';
import { downloadPhase, onboardingChoice, recordFor, tierGroups } from './catalog';

const row = (id: string, tier: string) => ({ id, tier, name: id }) as CatalogModel;
const CATALOG = [row('m1', 'medium'), row('s1', 'minimal'), row('s2', 'minimal'), row('s3', 'minimal'), row('h1', 'high')];

describe('catalog groups', () => {
  it('puts tiers in display order and the recommended model first in its tier', () => {
    const groups = tierGroups(CATALOG, 'all', 's3');
    expect(groups.map((g) => [g.tier.id, g.rows.map((r) => r.id)])).toEqual([
      ['minimal', ['s3', 's1', 's2']],
      ['medium', ['m1']],
      ['high', ['h1']],
    ]);
  });

  it('keeps only the selected tier', () => {
    expect(tierGroups(CATALOG, 'high', null).map((g) => g.tier.id)).toEqual(['high']);
    expect(tierGroups(CATALOG, 'ultra', null)).toEqual([]);
  });
});

describe('installed record of a catalog id', () => {
  const rec = (source: string) => ({ id: source, source }) as ModelRecord;
  it.each([
    ['catalog:s1', 's1', true],
    ['s1', 's1', true],
    ['catalog:s10', 's1', false],
    ['local', 's1', false],
  ])('%s for %s: %s', (source, id, found) => expect(recordFor([rec(source)], id) !== undefined).toBe(found));
});

describe('download phase', () => {
  it.each([
    [null, false, 'models.downloadPhaseProgress'],
    [0.5, false, 'models.downloadPhaseProgress'],
    [0.914, false, 'models.downloadPhaseProgress'],
    [0.92, false, 'models.downloadPhaseVision'],
    [0.994, false, 'models.downloadPhaseVision'],
    [1, false, 'models.downloadPhaseFinalize'],
    [1, true, 'models.downloadPhasePrep'],
  ])('%s (loading %s) is %s', (fraction, loading, key) => expect(downloadPhase(fraction, loading)).toBe(key));
});

describe('the model the onboarding downloads', () => {
  it.each([
    [[], true, 's1', null],
    [CATALOG, false, 's2', null],
    [CATALOG, true, 's2', 's2'],
    [CATALOG, true, 'gone', 'm1'],
    [CATALOG, true, null, 's1'],
    [[row('h1', 'high')], true, null, 'h1'],
  ] as const)('%#', (catalog, answered, reco, chosen) => {
    expect(onboardingChoice([...catalog], answered, reco)?.id ?? null).toBe(chosen);
  });
});
