// @vitest-environment jsdom
import { cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { UsageDayPoint } from '../../types';
import { BarChart } from './BarChart';
import { HeatMap } from './HeatMap';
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

describe('where the charts open', () => {
  const span = (n: number): UsageDayPoint[] => Array.from({ length: n }, (_, i) => ({
    date: new Date(Date.UTC(2025, 0, 1) + i * 86_400_000).toISOString().slice(0, 10), tokens: 10 + i, messages: 1, by_model: [],
  }));
  afterEach(() => vi.restoreAllMocks());

  it.each([1, 7, 14])('labels every bar of %i days', (n) => {
    render(<BarChart days={span(n)} models={[]} />);
    expect(document.querySelectorAll('.stats-bar-label')).toHaveLength(n);
  });

  it('opens a long range on its most recent days, the bars and the heat map alike', () => {
    vi.spyOn(HTMLElement.prototype, 'scrollWidth', 'get').mockReturnValue(4800);
    vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(780);
    const days = span(600);
    render(<><BarChart days={days} models={[]} /><HeatMap days={days.map((d) => ({ date: d.date, tokens: d.tokens, messages: 1 }))} /></>);
    expect((document.querySelector('.stats-bars-wrap') as HTMLElement).scrollLeft).toBe(4800);
    expect((document.querySelector('.stats-heat-wrap') as HTMLElement).scrollLeft).toBe(4800);
    const cols = [...document.querySelectorAll('.stats-bar-track')].map((r) => Number(r.getAttribute('data-tip')));
    expect(cols).toContain(599);
  });
});
