import { describe, expect, it } from 'vitest';
import type { Message } from '../types';
import { contextLevel, estimateContextUsage, estimateTokens, reachesCompaction, recordServerCount } from './contextUsage';

const user = (content: string): Message => ({ id: content, conversation_id: 'c', role: 'user', content, created_at: 'x' });

describe('context estimate', () => {
  it.each([
    ['', 0],
    ['   ', 0],
    ['a', 1],
    ['x'.repeat(32), 10],
    ['x'.repeat(33), 11],
  ])('estimateTokens(%j) = %i', (text, n) => {
    expect(estimateTokens(text)).toBe(n);
  });

  it('an empty thread is 0%; one user message of 32 characters is 14', () => {
    expect(estimateContextUsage([], '', '', [], '32768')).toEqual({ used: 0, total: 32768, remaining: 32768, pct: 0 });
    expect(estimateContextUsage([user('x'.repeat(32))], '', '', [], '32768').used).toBe(14);
  });

  it.each([
    ['4000', 4000],
    ['512', 1024],
    ['', 32768],
    ['abc', 32768],
    [undefined, 32768],
  ])('context size %j totals %i', (size, total) => {
    expect(estimateContextUsage([], '', '', [], size).total).toBe(total);
  });

  it('counts the draft and the attachment texts together, and caps at 100%', () => {
    expect(estimateContextUsage([], '', 'x'.repeat(30), ['y'.repeat(30)], '8192').used).toBe(Math.ceil(62 / 3.2) + 4);
    expect(estimateContextUsage([user('x'.repeat(10000))], '', '', [], '1024')).toEqual({ used: 1024, total: 1024, remaining: 0, pct: 100 });
  });

  it("follows the server's count of the latest reply it measured, and estimates only what came after", () => {
    const msg = (id: string, role: Message['role'], content: string): Message => ({ id, conversation_id: 'c', role, content, created_at: id });
    // A pasted table of digits: the estimate sees 5,700 characters, the model 5,700 tokens.
    const table = msg('t1', 'user', '1 2 3 4 5 6 7 8\n'.repeat(356));
    const answer = msg('t2', 'assistant', 'La somme est 4 512.');
    expect(reachesCompaction([table, answer], '', '8192')).toBe(false);
    recordServerCount('t2', { used: 7500, total: 8192 });
    expect(estimateContextUsage([table, answer], '', '', [], '8192')).toEqual({ used: 7500, total: 8192, remaining: 692, pct: 92 });
    expect(reachesCompaction([table, answer], '', '8192')).toBe(true);
    // Newer messages and the draft are estimated on top of the count.
    const next = msg('t3', 'user', 'x'.repeat(32));
    expect(estimateContextUsage([table, answer, next], '', 'x'.repeat(32), [], '8192').used).toBe(7500 + 14 + 14);
    // The slot the server runs is the total, whatever the setting says.
    recordServerCount('t4', { used: 1000, total: 4096 });
    expect(estimateContextUsage([table, answer, next, msg('t4', 'assistant', 'ok')], '', '', [], '32768').total).toBe(4096);
    // After a summary, the history starts anew: counts of what it covers no longer apply.
    const summary = msg('t5', 'summary', 'Résumé.');
    expect(estimateContextUsage([table, answer, summary], '', '', [], '8192').used).toBe(estimateTokens('Résumé de la conversation précédente :\nRésumé.') + 4);
  });

  it.each([
    [85, 'critical'],
    [84, 'warn'],
    [65, 'warn'],
    [64, 'ok'],
  ] as const)('%i%% is %s', (pct, level) => {
    expect(contextLevel(pct)).toBe(level);
  });
});
