// Option lists and presets of the settings sheets, and how stored values read onto them.
import type { Settings } from './defaults';
import { PAGE_DEFAULTS } from './defaults';

export interface ContextPreset {
  id: string;
  label: string;
  hint: string;
  context_size: string;
  history_turns: string;
}

export const CONTEXT_PRESETS: ContextPreset[] = [
  { id: 'c8k', label: '8k', hint: 'Léger', context_size: '8192', history_turns: '48' },
  { id: 'c16k', label: '16k', hint: 'Court', context_size: '16384', history_turns: '64' },
  { id: 'c32k', label: '32k', hint: 'Standard', context_size: '32768', history_turns: '80' },
  { id: 'c64k', label: '64k', hint: 'Étendu', context_size: '65536', history_turns: '100' },
  { id: 'c128k', label: '128k', hint: 'Très étendu', context_size: '131072', history_turns: '120' },
  { id: 'c256k', label: '256k', hint: 'Maximum', context_size: '262144', history_turns: '140' },
];

export const CREATIVITY = [
  { id: 'precise', temperature: '0.2', top_p: '0.85', label: 'settings.creativityPrecis' },
  { id: 'balanced', temperature: '0.7', top_p: '0.9', label: 'settings.creativityEquilibre' },
  { id: 'creative', temperature: '1.1', top_p: '0.95', label: 'settings.creativityCreatif' },
] as const;

export const TOKEN_CAPS = [
  { id: '2k', value: '2048', label: 'settings.tokenCap2k' },
  { id: '4k', value: '4096', label: 'settings.tokenCap4k' },
  { id: '8k', value: '8192', label: 'settings.tokenCap8k' },
  { id: '16k', value: '16384', label: 'settings.tokenCap16k' },
] as const;

const num = (v: string | undefined): number => (v === undefined || v.trim() === '' ? NaN : Number(v));

/** The entry whose number is nearest to `target`, the first on a tie. */
function nearest<T>(list: readonly T[], value: (e: T) => number, target: number): T {
  let best = list[0];
  for (const e of list) if (Math.abs(value(e) - target) < Math.abs(value(best) - target)) best = e;
  return best;
}

export function readReplyStyle(v: string): string {
  return v === 'short' || v === 'rich' ? v : 'medium';
}
export function readGpuMode(v: string): string {
  return v === 'gpu' || v === 'cpu' ? v : 'auto';
}
export function readThinking(v: string): string {
  return v === 'on' || v === 'off' ? v : 'auto';
}

export function readTokenCap(v: string): (typeof TOKEN_CAPS)[number] {
  const exact = TOKEN_CAPS.find((e) => e.value === v);
  if (exact) return exact;
  const n = num(v);
  if (!Number.isFinite(n)) return TOKEN_CAPS[1];
  return nearest(TOKEN_CAPS, (e) => Number(e.value), n);
}

export function readCreativity(temperature: string, topP: string): (typeof CREATIVITY)[number] {
  const exact = CREATIVITY.find((e) => e.temperature === temperature && e.top_p === topP);
  if (exact) return exact;
  const t = num(temperature);
  if (!Number.isFinite(t)) return CREATIVITY[1];
  return nearest(CREATIVITY, (e) => Number(e.temperature), t);
}

export function readContextPreset(contextSize: string, historyTurns: string): ContextPreset {
  const exact = CONTEXT_PRESETS.find((p) => p.context_size === contextSize && p.history_turns === historyTurns);
  if (exact) return exact;
  const sameSize = CONTEXT_PRESETS.find((p) => p.context_size === contextSize);
  if (sameSize) return sameSize;
  let n = num(contextSize);
  if (!Number.isFinite(n) || n === 0) n = 32768;
  return nearest(CONTEXT_PRESETS, (p) => Number(p.context_size), n);
}

/** The page's copy: defaults overlaid by the stored values, the context pair snapped to its preset. */
export function pageSettings(stored: Partial<Record<string, unknown>>): Settings {
  const s: Settings = { ...PAGE_DEFAULTS };
  for (const k of Object.keys(s) as (keyof Settings)[]) {
    const v = stored[k];
    if (typeof v === 'string') s[k] = v;
  }
  const preset = readContextPreset(s.context_size, s.history_turns);
  s.context_size = preset.context_size;
  s.history_turns = preset.history_turns;
  return s;
}
