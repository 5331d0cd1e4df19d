import { describe, expect, it } from 'vitest';
import type { Message } from '../types';
import { contextLevel, estimateContextUsage, estimateTokens } from './contextUsage';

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

  it.each([
    [85, 'critical'],
    [84, 'warn'],
    [65, 'warn'],
    [64, 'ok'],
  ] as const)('%i%% is %s', (pct, level) => {
    expect(contextLevel(pct)).toBe(level);
  });
});
