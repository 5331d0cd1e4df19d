// @vitest-environment jsdom
import { cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { UsageDayPoint } from '../../types';
import { BarChart } from './BarChart';
import { visibleRange } from '../useVisibleRange';

afterEach(cleanup);

describe('visible bars', () => {
  it.each([
    // count, pitch, scrollLeft, view → from, to
    [7, 44, 0, 0, 0, 7],
    [1085, 8, 0, 0, 0, 224],
    [1085, 8, 0, 780, 0, 224],
    [1085, 8, 4000, 780, 384, 704],
    [1085, 8, 8680 - 780, 780, 864, 1085],
    [100, 8, 0, 2000, 0, 100],
  ])('%i bars of %ipx at %ipx in %ipx', (count, pitch, left, view, from, to) => {
    expect(visibleRange(count, pitch, left, view, 32)).toEqual({ from, to });
  });
});

describe('a long bar chart', () => {
  const days: UsageDayPoint[] = Array.from({ length: 600 }, (_, i) => ({
    date: new Date(Date.UTC(2024, 0, 1) + i * 86_400_000).toISOString().slice(0, 10), tokens: 10 + i, messages: 1, by_model: [],
  }));

  it('draws the bars near the view, keeps the full width, and draws others as it scrolls', () => {
    render(<BarChart days={days} models={[]} />);
    const cols = () => [...document.querySelectorAll('.stats-bar-col .stats-bar-track')].map((r) => Number(r.getAttribute('data-tip')));
    expect(document.querySelector('svg.stats-bars')?.getAttribute('width')).toBe(String(600 * 8));
    expect(cols()[0]).toBe(0);
    expect(cols().length).toBeLessThan(300);
    const wrap = document.querySelector('.stats-bars-wrap') as HTMLDivElement;
    wrap.scrollLeft = 3000;
    fireEvent.scroll(wrap);
    expect(cols()).toContain(599);
    expect(cols()).not.toContain(0);
    // Each bar keeps its place in the chart and its day's tooltip.
    const track = document.querySelector('.stats-bar-track[data-tip="599"]')!;
    expect(Number(track.getAttribute('x'))).toBe(599 * 8 + 1);
  });
});
