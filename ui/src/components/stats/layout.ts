// Geometry of the heat map and the bar chart, computed from the statistics before drawing.
import type { Lang } from '../../i18n/translate';
import { dateFormat, dayAtNoon, heatLevel, weekdayFromMonday } from './format';
import type { UsageDayPoint, UsageHeatDay } from '../../types';

export const HEAT_COLOURS = ['#f0f0f0', '#d6d6d6', '#a8a8a8', '#6e6e6e', '#1a1a1a'] as const;
export const MODEL_COLOURS = ['#1a1a1a', '#5a5a5a', '#8a8a8a', '#b0b0b0', '#cfcfcf'] as const;
export const BAR_MAX_PX = 140;

export interface HeatCell {
  day: UsageHeatDay;
  level: number;
}
export type HeatColumn = (HeatCell | null)[];

/** Weeks of 7 cells from Monday; leading and trailing cells outside the range are null. */
export function heatColumns(days: UsageHeatDay[]): HeatColumn[] {
  if (days.length === 0) return [];
  const greatest = days.reduce((m, d) => Math.max(m, d.tokens), 0);
  const first = dayAtNoon(days[0].date);
  const lead = first ? weekdayFromMonday(first) : 0;
  const cells: (HeatCell | null)[] = [
    ...Array<null>(lead).fill(null),
    ...days.map((day) => ({ day, level: heatLevel(day.tokens, greatest) })),
  ];
  const columns: HeatColumn[] = [];
  for (let i = 0; i < cells.length; i += 7) columns.push(cells.slice(i, i + 7));
  const last = columns[columns.length - 1];
  while (last.length < 7) last.push(null);
  return columns;
}

/** One label per column where a new month begins (its narrow name), else null. */
export function monthLabels(columns: HeatColumn[], lang: Lang): (string | null)[] {
  let previous: string | null = null;
  return columns.map((col) => {
    const firstDated = col.find((c) => c !== null);
    if (!firstDated) return null;
    const month = firstDated.day.date.slice(0, 7);
    if (month === previous) return null;
    previous = month;
    const d = dayAtNoon(firstDated.day.date);
    return d ? dateFormat(lang, 'narrow').format(d) : null;
  });
}

export interface BarSegment {
  model: string;
  tokens: number;
  pct: number;
  colour: string;
}
export interface Bar {
  day: UsageDayPoint;
  height: number;
  segments: BarSegment[];
}

/** Each day's stack in pixels and its per-model segments in percent of the stack. */
export function bars(days: UsageDayPoint[]): Bar[] {
  const greatest = Math.max(1, ...days.map((d) => d.tokens));
  return days.map((day) => {
    const slices = day.by_model.length > 0 ? day.by_model : day.tokens > 0 ? [{ model: 'Total', tokens: day.tokens, messages: day.messages }] : [];
    return {
      day,
      height: Math.max(0, Math.round((day.tokens / greatest) * BAR_MAX_PX)),
      segments: slices.map((s, i) => ({
        model: s.model,
        tokens: s.tokens,
        pct: day.tokens > 0 ? (s.tokens / day.tokens) * 100 : 0,
        colour: MODEL_COLOURS[i % MODEL_COLOURS.length],
      })),
    };
  });
}
