import { describe, expect, it } from 'vitest';
import { formatCompact, formatNumber, sizeLabel } from './numbers';

const NB = '\u00a0';
const NNB = '\u202f';

describe('numbers in the interface language', () => {
  it.each([
    [0, '0', '0'],
    [999, '999', '999'],
    [1000, `1,0${NB}k`, '1.0k'],
    [1499, `1,5${NB}k`, '1.5k'],
    [1300, `1,3${NB}k`, '1.3k'],
    [999_949, `999,9${NB}k`, '999.9k'],
    [1_000_000, `1,0${NB}M`, '1.0M'],
    [2_345_678, `2,3${NB}M`, '2.3M'],
  ])('%d in short: %s / %s', (n, fr, en) => {
    expect(formatCompact(n, 'fr')).toBe(fr);
    expect(formatCompact(n, 'en')).toBe(en);
  });

  it.each([
    [1590, 0, `1${NNB}590`, '1,590'],
    [12000, 0, `12${NNB}000`, '12,000'],
    [2.7, 1, '2,7', '2.7'],
    [1234567.5, 1, `1${NNB}234${NNB}567,5`, '1,234,567.5'],
  ])('%d with %d decimals: %s / %s', (n, decimals, fr, en) => {
    expect(formatNumber(n, 'fr', decimals)).toBe(fr);
    expect(formatNumber(n, 'en', decimals)).toBe(en);
  });

  it.each([
    ['2.7 Go', `2,7${NB}Go`, '2.7 GB'],
    ['13.6 Go', `13,6${NB}Go`, '13.6 GB'],
    ['9.0 Go', `9,0${NB}Go`, '9.0 GB'],
    ['16 Go min', `16${NB}Go min`, '16 GB min'],
    ['1 Go', `1${NB}Go`, '1 GB'],
  ])('the size label %j: %s / %s', (label, fr, en) => {
    expect(sizeLabel(label, 'fr')).toBe(fr);
    expect(sizeLabel(label, 'en')).toBe(en);
  });
});
