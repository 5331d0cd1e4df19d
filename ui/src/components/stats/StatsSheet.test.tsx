// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { useStore } from '../../store';
import { createFakeBridge, installFakeBridge, type FakeBridge } from '../../test/fakeBridge';
import { resetStore } from '../../test/resetStore';
import type { UsageStats } from '../../types';
import { StatsSheet } from './StatsSheet';

const EMPTY: UsageStats = {
  range: '7d', range_start: '2025-02-03', range_end: '2025-02-09', tokens: 0, messages: 0, conversations_touched: 0,
  days: [], by_model: [], heatmap: [], most_active_month: null, most_active_day: null, longest_streak: 0, current_streak: 0,
};

const WEEK: UsageStats = {
  ...EMPTY,
  tokens: 1499,
  messages: 1234,
  conversations_touched: 3,
  days: [
    { date: '2025-02-03', tokens: 1000, messages: 2, by_model: [{ model: 'Petit', tokens: 600, messages: 1 }, { model: 'Grand', tokens: 400, messages: 1 }] },
    { date: '2025-02-04', tokens: 499, messages: 1, by_model: [] },
  ],
  heatmap: [{ date: '2025-02-03', tokens: 1000, messages: 2 }, { date: '2025-02-04', tokens: 499, messages: 1 }],
  by_model: [{ model: 'Petit', tokens: 1099, messages: 2 }, { model: 'Grand', tokens: 400, messages: 1 }],
  most_active_month: '2025-02',
  most_active_day: '2025-02-03',
  longest_streak: 2,
  current_streak: 1,
};

let fake: FakeBridge;
const statsCalls = () => fake.calls.filter((c) => c.cmd === 'get_usage_stats').map((c) => c.args);

beforeEach(() => {
  resetStore();
  fake = installFakeBridge(createFakeBridge({ get_usage_stats: () => WEEK }));
});
afterEach(() => {
  cleanup();
  delete window.__QUOREL__;
});

const text = (sel: string) => [...document.querySelectorAll(sel)].map((e) => e.textContent);

describe('statistics sheet', () => {
  it('asks for the last 7 days on opening and draws the figures', async () => {
    render(<StatsSheet />);
    await waitFor(() => expect(text('.stats-kpi-value')).toEqual(['1,5\u00a0k', '1\u202f234', '3']));
    expect(statsCalls()).toEqual([{ range: '7d', start: null, end: null }]);
    expect(document.querySelector('.stats-date-btn')?.textContent).toBe('03/02/2025 - 09/02/2025');
    expect(text('.stats-meta dd')).toEqual(['Février 2025', '03/02/2025', '2j', '1j']);
    // Monday start: no empty cell before the first day, five after the second.
    expect(document.querySelectorAll('.stats-heat-week')).toHaveLength(1);
    expect(document.querySelectorAll('.stats-heat .stats-heat-cell.empty')).toHaveLength(5);
    const segments = [...document.querySelectorAll('.stats-bar-col')].map((col) =>
      [...col.querySelectorAll('.stats-bar-seg')].map((s) => s.getAttribute('fill')));
    expect(segments).toEqual([['#1a1a1a', '#5a5a5a'], ['#1a1a1a']]);
    expect(text('.stats-legend li')).toEqual(['Petit', 'Grand']);
  });

  it('gives a day its tooltip when the pointer reaches it, in the language of the moment', async () => {
    render(<StatsSheet />);
    await waitFor(() => expect(document.querySelectorAll('.stats-heat-cell:not(.empty)').length).toBeGreaterThan(0));
    const tip = (el: Element) => {
      fireEvent.mouseOver(el);
      return el.querySelector('title')?.textContent;
    };
    const [day, next] = document.querySelectorAll('.stats-heat .stats-heat-cell:not(.empty)');
    expect(tip(day)).toBe('3 févr. 2025 : 1,0\u00a0k tokens');
    expect(tip(next)).toBe('4 févr. 2025 : 499 tokens');
    expect(tip(document.querySelectorAll('.stats-bar-track')[1])).toBe('4 févr. 2025 : 499');
    // Reached again after a change of language, the same cell speaks the new one.
    act(() => useStore.getState().replaceSettings({ ...useStore.getState().settings, ui_lang: 'en' }));
    expect(tip(day)).toBe('Feb 3, 2025: 1.0k tokens');
    expect(day.querySelectorAll('title')).toHaveLength(1);
  });

  it('applies a custom span typed in the French format, and keeps the figures when the store refuses it', async () => {
    render(<StatsSheet />);
    await waitFor(() => expect(statsCalls()).toHaveLength(1));
    fireEvent.click(screen.getByRole('button', { name: /03\/02\/2025/ }));
    const [from, to] = [screen.getByLabelText('Du'), screen.getByLabelText('Au')] as HTMLInputElement[];
    expect(from.value).toBe('03/02/2025');
    expect([from.placeholder, to.placeholder]).toEqual(['JJ/MM/AAAA', 'JJ/MM/AAAA']);
    const apply = screen.getByRole('button', { name: 'Appliquer' }) as HTMLButtonElement;
    fireEvent.change(from, { target: { value: '31/04/2025' } });
    expect(apply.disabled).toBe(true);
    fireEvent.change(from, { target: { value: '01/02/2025' } });
    fireEvent.change(to, { target: { value: '28/02/2027' } });
    fake.handlers.get_usage_stats = () => {
      throw 'plage trop longue (max 366 jours)';
    };
    fireEvent.click(apply);
    await waitFor(() => expect(document.querySelector('p.error')?.textContent).toBe('Période trop longue (366 jours au plus).'));
    expect(statsCalls()[1]).toEqual({ range: 'custom', start: '2025-02-01', end: '2027-02-28' });
    expect(text('.stats-kpi-value')).toEqual(['1,5\u00a0k', '1\u202f234', '3']);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('reads the same fields as month/day in English, where 28 is no month', async () => {
    useStore.getState().patchSettings({ ui_lang: 'en' });
    render(<StatsSheet />);
    await waitFor(() => expect(statsCalls()).toHaveLength(1));
    fireEvent.click(screen.getByRole('button', { name: /02\/03\/2025/ }));
    expect((screen.getByLabelText('From') as HTMLInputElement).placeholder).toBe('MM/DD/YYYY');
    fireEvent.change(screen.getByLabelText('From'), { target: { value: '01/02/2025' } });
    fireEvent.change(screen.getByLabelText('To'), { target: { value: '28/02/2025' } });
    expect((screen.getByRole('button', { name: 'Apply' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('changes the range from the presets and drops an overtaken answer', async () => {
    let answer: (s: UsageStats) => void = () => {};
    fake.handlers.get_usage_stats = ({ range }) =>
      range === '7d' ? new Promise<UsageStats>((r) => (answer = r)) : { ...WEEK, range, messages: 7 };
    render(<StatsSheet />);
    fireEvent.click(screen.getByRole('button', { name: 'Choisir la période' }));
    fireEvent.click(screen.getByRole('button', { name: '30 jours' }));
    await waitFor(() => expect(text('.stats-kpi-value')[1]).toBe('7'));
    answer({ ...WEEK, messages: 1 });
    await new Promise((r) => setTimeout(r, 0));
    expect(text('.stats-kpi-value')[1]).toBe('7');
    expect(statsCalls().map((a) => a.range)).toEqual(['7d', '30d']);
  });

  it('shows zeros, dashes and the empty-period line for a range without messages', async () => {
    fake.handlers.get_usage_stats = () => EMPTY;
    render(<StatsSheet />);
    await waitFor(() => expect(text('.stats-kpi-value')).toEqual(['0', '0', '0']));
    expect(text('.stats-meta dd')).toEqual(['-', '-', '0j', '0j']);
    expect(screen.getByText('Aucune activité sur cette période.')).toBeTruthy();
  });
});
