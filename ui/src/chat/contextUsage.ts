// How much of the model's context a conversation fills: the server's own count of the latest
// reply it measured ("chat:done" carries it), plus a fixed characters-per-token estimate of
// what came after that reply (the draft, the attachments, newer messages); the estimate alone
// where the server has counted nothing since the last summary.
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

/** The server's count after a reply: the context it fills, out of the slot's size. */
export interface ServerCount {
  used: number;
  total: number;
}

const serverCounts = new Map<string, ServerCount>();

/** Keeps the server's count of the context after the reply `messageId`. */
export function recordServerCount(messageId: string, count: ServerCount | null | undefined): void {
  if (count && count.total > 0 && count.used >= 0) serverCounts.set(messageId, count);
}

export function estimateContextUsage(
  messages: readonly Message[],
  systemText: string,
  draft: string,
  attachmentTexts: readonly string[],
  contextSize: number | string | undefined,
): ContextUsage {
  const { system, turns } = historyParts(messages, systemText);
  const counted = turns.findLastIndex((m) => serverCounts.has(m.id));
  const count = counted >= 0 ? serverCounts.get(turns[counted].id) : undefined;
  const total = count ? count.total : Math.max(1024, contextSizeSetting(contextSize));
  let used = count ? count.used : system === '' ? 0 : estimateTokens(system) + 4;
  for (const m of turns.slice(counted + 1)) used += turnTokens(m);
  const extra = [...attachmentTexts.map((t) => t.trim()), draft.trim()].filter((t) => t !== '').join('\n\n');
  if (extra !== '') used += estimateTokens(extra) + 4;
  used = Math.min(used, total);
  return { used, total, remaining: Math.max(0, total - used), pct: Math.min(100, Math.round((used / total) * 100)) };
}

export const contextLevel = (pct: number): 'critical' | 'warn' | 'ok' => (pct >= 85 ? 'critical' : pct >= 65 ? 'warn' : 'ok');

/** The 90% rule on the thread and a system text (no draft, no attachments). */
export const reachesCompaction = (messages: readonly Message[], systemText: string, contextSize: string | number): boolean =>
  estimateContextUsage(messages, systemText, '', [], contextSize).pct >= COMPACT_AT_PCT;
