// The page's estimate of how much of the model's context a conversation fills: a fixed
// characters-per-token rule, not the model's tokenizer.
import type { Message } from '../types';
import { historyParts, turnModelText } from './history';

export const CHARS_PER_TOKEN = 3.2;
export const DEFAULT_CONTEXT = 32768;
export const COMPACT_AT_PCT = 90;

export interface ContextUsage {
  used: number;
  total: number;
  remaining: number;
  pct: number;
}

export function estimateTokens(text: string): number {
  const t = text.trim();
  if (t === '') return 0;
  return Math.max(1, Math.ceil(t.length / CHARS_PER_TOKEN));
}

/** The setting `context_size` as a number; the default when it is not a non-zero number. */
export function contextSizeSetting(value: string | number | undefined | null): number {
  const n = typeof value === 'number' ? value : value === undefined || value === null || String(value).trim() === '' ? NaN : Number(value);
  return Number.isFinite(n) && n !== 0 ? n : DEFAULT_CONTEXT;
}

// Messages are never changed in place, so a turn's estimate is kept with the message: while a
// reply streams, only the growing reply is measured again.
const turnEstimates = new WeakMap<Message, number>();

function turnTokens(m: Message): number {
  let n = turnEstimates.get(m);
  if (n === undefined) {
    n = estimateTokens(turnModelText(m)) + 4;
    turnEstimates.set(m, n);
  }
  return n;
}

export function estimateContextUsage(
  messages: readonly Message[],
  systemText: string,
  draft: string,
  attachmentTexts: readonly string[],
  contextSize: number | string | undefined,
): ContextUsage {
  const total = Math.max(1024, contextSizeSetting(contextSize));
  const { system, turns } = historyParts(messages, systemText);
  let used = system === '' ? 0 : estimateTokens(system) + 4;
  for (const m of turns) used += turnTokens(m);
  const extra = [...attachmentTexts.map((t) => t.trim()), draft.trim()].filter((t) => t !== '').join('\n\n');
  if (extra !== '') used += estimateTokens(extra) + 4;
  used = Math.min(used, total);
  return { used, total, remaining: Math.max(0, total - used), pct: Math.min(100, Math.round((used / total) * 100)) };
}

export const contextLevel = (pct: number): 'critical' | 'warn' | 'ok' => (pct >= 85 ? 'critical' : pct >= 65 ? 'warn' : 'ok');

/** The 90% rule on the thread and a system text (no draft, no attachments). */
export const reachesCompaction = (messages: readonly Message[], systemText: string, contextSize: string | number): boolean =>
  estimateContextUsage(messages, systemText, '', [], contextSize).pct >= COMPACT_AT_PCT;
