import { describe, expect, it } from 'vitest';
import { displayDate, heatLevel, monthName, parseDisplayDate } from './format';
import { bars, heatColumns, monthLabels } from './layout';

describe('displayDate', () => {
  it.each([
    ['2025-02-01', 'en', '02/01/2025'],
    ['2025-02-01', 'fr', '01/02/2025'],
    [' 2025-12-31 ', 'fr', '31/12/2025'],
    ['2025-2-1', 'fr', '2025-2-1'],
    ['hier', 'en', 'hier'],
  ] as const)('%s in %s shows as %s', (text, lang, shown) => expect(displayDate(text, lang)).toBe(shown));
});

describe('parseDisplayDate', () => {
  it.each([
    ['01/02/2025', 'fr', '2025-02-01'],
    ['28/02/2025', 'fr', '2025-02-28'],
    ['01/02/2025', 'en', '2025-01-02'],
    ['28/02/2025', 'en', null],
    ['1/2/2025', 'fr', '2025-02-01'],
    [' 5/6/2025 ', 'en', '2025-05-06'],
    ['31/04/2025', 'fr', null],
    ['29/02/2025', 'fr', null],
    ['29/02/2024', 'fr', '2024-02-29'],
    ['00/01/2025', 'fr', null],
    ['01/13/2025', 'fr', null],
    ['32/01/2025', 'fr', null],
    ['01/01/25', 'fr', null],
    ['01-01-2025', 'fr', null],
    ['001/01/2025', 'fr', null],
    ['', 'fr', null],
  ] as const)('%s in %s reads %s', (text, lang, day) => expect(parseDisplayDate(text, lang)).toBe(day));
});

describe('heatLevel', () => {
  it.each([
    [0, 100, 0],
    [5, 0, 0],
    [-1, 100, 0],
    [1, 100, 1],
    [25, 100, 1],
    [26, 100, 2],
    [50, 100, 2],
    [51, 100, 3],
    [75, 100, 3],
    [76, 100, 4],
    [100, 100, 4],
  ])('%d of %d is level %d', (tokens, greatest, level) => expect(heatLevel(tokens, greatest)).toBe(level));
});

describe('monthName', () => {
  it.each([
    ['2025-02', 'fr', 'Février 2025'],
    ['2025-02', 'en', 'February 2025'],
    ['2025', 'en', '2025'],
  ] as const)('%s in %s is %s', (text, lang, name) => expect(monthName(text, lang)).toBe(name));
});

const heatDay = (date: string, tokens = 0) => ({ date, tokens, messages: 0 });

describe('heat-map columns', () => {
  it('has no column without days', () => expect(heatColumns([])).toEqual([]));

  it('starts a range beginning on a Wednesday with two empty cells and fills the last week', () => {
    const days = [10, 40, 0, 0, 0, 0].map((tokens, i) => heatDay(`2025-01-0${i + 1}`, tokens));
    const cols = heatColumns(days);
    expect(cols).toHaveLength(2);
    expect(cols[0].slice(0, 3).map((c) => c?.day.date ?? null)).toEqual([null, null, '2025-01-01']);
    expect(cols[0][3]?.level).toBe(4);
    expect(cols[0][2]?.level).toBe(1);
    expect(cols[1][0]?.day.date).toBe('2025-01-06');
    expect(cols[1].slice(1)).toEqual([null, null, null, null, null, null]);
  });

  it('labels a week column where a new month begins', () => {
    const days = [];
    for (let d = 27; d <= 31; d++) days.push(heatDay(`2025-01-${d}`));
    for (let d = 1; d <= 9; d++) days.push(heatDay(`2025-02-0${d}`));
    const cols = heatColumns(days); // 27 Jan 2025 is a Monday
    expect(monthLabels(cols, 'en')).toEqual(['J', 'F']);
  });
});

describe('bars', () => {
  const day = (date: string, tokens: number, by_model: { model: string; tokens: number }[] = []) => ({
    date, tokens, messages: 1, by_model: by_model.map((s) => ({ ...s, messages: 1 })),
  });

  it('scales the stacks to the greatest day and colours slices by their place in the day', () => {
    const [a, b, c, d] = bars([
      day('2025-01-01', 200, [{ model: 'B', tokens: 150 }, { model: 'A', tokens: 50 }]),
      day('2025-01-02', 1, [{ model: 'A', tokens: 1 }]),
      day('2025-01-03', 30),
      day('2025-01-04', 0),
    ]);
    expect(a.height).toBe(140);
    expect(a.segments.map((s) => [s.model, s.pct, s.colour])).toEqual([['B', 75, '#1a1a1a'], ['A', 25, '#5a5a5a']]);
    expect(b.height).toBe(1); // 0.7 px rounds up to one
    expect(b.segments[0].colour).toBe('#1a1a1a');
    expect(c.segments).toEqual([{ model: 'Total', tokens: 30, pct: 100, colour: '#1a1a1a' }]);
    expect(d.height).toBe(0);
    expect(d.segments).toEqual([]);
  });

  it('keeps a range without tokens flat', () => {
    expect(bars([day('2025-01-01', 0)])[0].height).toBe(0);
  });
});
