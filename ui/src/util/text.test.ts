import { describe, expect, it } from 'vitest';
import { isBlank } from './text';

describe('isBlank', () => {
  // The same answer as "trimmed to nothing", for every kind of space and for none.
  it.each([
    [null, true], [undefined, true], ['', true], [' \t\n\r\v\f', true],
    ['\u00a0\u202f\u2028\u2029\u3000\ufeff', true], ['\u200b', false], ['  x  ', false], ['\n\n.', false],
  ])('%j -> %s', (text, want) => {
    expect(isBlank(text)).toBe(want);
    if (typeof text === 'string') expect(text.trim() === '').toBe(want);
  });
});
