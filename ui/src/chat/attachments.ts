// Fitting attached texts to a share of the model's context: long files become excerpts made of
// a head, a few key blocks and a tail. Lengths count UTF-16 code units, never splitting a pair.
import { fromUnit, headUnits, tailUnits } from '../util/text';
import { contextSizeSetting, estimateTokens, CHARS_PER_TOKEN } from './contextUsage';
import type { AttachmentItem } from './envelope';

export const MAX_ATTACHMENTS = 10;
export const TEXT_TYPES = [
  'txt', 'md', 'markdown', 'csv', 'json', 'jsonl', 'toml', 'yaml', 'yml', 'xml', 'html', 'htm', 'css', 'js', 'jsx',
  'ts', 'tsx', 'mjs', 'cjs', 'py', 'rs', 'go', 'java', 'kt', 'swift', 'c', 'h', 'cpp', 'hpp', 'cs', 'rb', 'php', 'sh',
  'zsh', 'bash', 'sql', 'log', 'ini', 'env', 'conf', 'cfg', 'pdf', 'docx',
] as const;
export const IMAGE_TYPES = ['png', 'jpg', 'jpeg', 'webp', 'gif', 'heic', 'heif'] as const;

/** The last segment of a path ("/" or "\\" separated). */
export const lastSegment = (path: string): string => path.split(/[/\\]/).pop() ?? '';

/** The lower-cased text after the last dot of the last segment; none without a dot (".env" has "env"). */
export function extensionOf(path: string): string | null {
  const name = lastSegment(path);
  const dot = name.lastIndexOf('.');
  return dot < 0 ? null : name.slice(dot + 1).toLowerCase();
}

export const isTextType = (path: string): boolean => (TEXT_TYPES as readonly string[]).includes(extensionOf(path) ?? '');
export const isImageType = (path: string): boolean => (IMAGE_TYPES as readonly string[]).includes(extensionOf(path) ?? '');

/** Tokens left for attachments in a context of the given size. */
export function attachmentBudget(contextSize: string | number | undefined): number {
  const c = Math.max(1024, contextSizeSetting(contextSize));
  return Math.max(512, Math.floor(c * 0.42) - 320);
}

export interface FitResult {
  files: AttachmentItem[];
  tokens: number;
  budget: number;
  contextSize: number;
  warned: boolean;
}

export function fitAttachments(items: readonly AttachmentItem[], contextSize: string | number | undefined, draft: string): FitResult {
  const budget = attachmentBudget(contextSize);
  const c = Math.max(1024, contextSizeSetting(contextSize));
  const u = estimateTokens(draft);
  const fileBudget = Math.max(256, budget - Math.min(u, Math.floor(budget * 0.15)));
  if (items.length === 0) return { files: [], tokens: 0, budget, contextSize: c, warned: false };
  const texts = items.filter((i) => i.kind !== 'image');
  const images = items.filter((i) => i.kind === 'image');
  const weights = texts.map((t) => Math.max(1, t.source.length));
  const sum = weights.reduce((a, b) => a + b, 0) || 1;
  let warned = false;
  const fitted = texts.map((t, i) => {
    const share = Math.max(120, Math.floor((fileBudget * weights[i]) / sum));
    const limit = Math.floor(share * CHARS_PER_TOKEN);
    if (t.source.length <= limit) return { ...t, text: t.source, excerpted: false };
    warned = true;
    return { ...t, text: buildExcerpt(t.source, limit), excerpted: true };
  });
  const tokens = fitted.reduce((a, t) => a + estimateTokens(t.text), 0) + 256 * images.length;
  return { files: [...fitted, ...images], tokens, budget, contextSize: c, warned };
}

/** French digit grouping with narrow no-break spaces: 100000 -> "100 000". */
const frenchGrouping = (n: number): string => String(n).replace(/\B(?=(\d{3})+(?!\d))/g, '\u202f');

export function buildExcerpt(text: string, limit: number): string {
  const r = text.replace(/\r\n/g, '\n').trim();
  if (r.length <= limit) return r;
  const h = Math.floor(limit * 0.45);
  const m = Math.floor(limit * 0.3);
  const t = Math.max(80, limit - h - m);
  const head = cutAtBoundary(headUnits(r, h + 80), h);
  const y = Math.max(head.length, r.length - t - 80);
  const tail = cutAtBoundary(fromUnit(r, y), t, true);
  const middle = pickKeyBlocks(fromUnit(headUnits(r, Math.max(head.length, y)), head.length), m);
  let out = head + (middle !== '' ? '\n\n[…]\n\n' + middle : '\n\n[…]\n');
  if (tail !== '') out += '\n\n[…]\n\n' + tail;
  return out.trim() + `\n\n[Extrait : document trop long pour le contexte actuel (${frenchGrouping(r.length)} car.)]`;
}

export function cutAtBoundary(t: string, n: number, fromEnd = false): string {
  if (t.length <= n) return t.trim();
  if (fromEnd) {
    const piece = tailUnits(t, n);
    const m = /\n|[.!?]\s/.exec(piece);
    return (m && m.index > 0 && m.index < 40 ? piece.slice(m.index) : piece).trim();
  }
  const piece = headUnits(t, n);
  const u = Math.max(piece.lastIndexOf('\n\n'), piece.lastIndexOf('\n'), piece.lastIndexOf('. '), piece.lastIndexOf(' '));
  return (u > n * 0.55 ? piece.slice(0, u) : piece).trim();
}

const KEY_LINE = [/^#{1,6}\s/, /^[A-Z0-9][A-Z0-9 \-/]{6,}$/, /^\d+[.)]\s/];
const blockScore = (block: string): number =>
  block.split('\n').some((line) => KEY_LINE.some((re) => re.test(line))) ? 3 : 1;

export function pickKeyBlocks(t: string, n: number): string {
  if (t.trim() === '' || n < 80) return '';
  const blocks = t.split(/\n{2,}/).map((b) => b.trim()).filter((b) => b !== '');
  if (blocks.length === 0) return cutAtBoundary(t, n);
  const order = blocks.map((b, i) => ({ i, score: blockScore(b) })).sort((a, b) => b.score - a.score || a.i - b.i);
  const taken = new Map<number, string>();
  let used = 0;
  for (const { i } of order) {
    if (taken.size >= 4) break;
    const block = blocks[i].length > 900 ? cutAtBoundary(blocks[i], 900) : blocks[i];
    if (used + block.length + 8 > n) continue;
    taken.set(i, block);
    used += block.length + 8;
  }
  if (taken.size === 0) return cutAtBoundary(t, n);
  return [...taken.entries()].sort((a, b) => a[0] - b[0]).map(([, b]) => b).join('\n\n');
}

/** The key of a drop: paths trimmed, "\\" as "/", lower-cased, sorted, joined with NUL. */
export function dropKey(paths: readonly string[]): string {
  return paths
    .map((p) => p.trim().replace(/\\/g, '/').toLowerCase())
    .filter((p) => p !== '')
    .sort()
    .join('\0');
}

/** A new attachment id: the time in milliseconds, "-", then up to six random base-36 characters. */
export const attachmentId = (): string => `${Date.now()}-${Math.random().toString(36).slice(2, 8)}`;
