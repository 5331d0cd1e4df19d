import { describe, expect, it } from 'vitest';
import { isBlank, withoutWebAddresses } from './text';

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

describe('withoutWebAddresses', () => {
  it.each([
    ['voir https://exemple.fr/a?b=1 ici', 'voir   ici'],
    ['(http://a.b)', '( )'],
    ['9git+ssh://h/x et', '9  et'],
    ['a1.b-c+d://x', ' '],
    ['pas d’adresse : C:\\docs', 'pas d’adresse : C:\\docs'],
  ])('%j', (text, want) => {
    expect(withoutWebAddresses(text)).toBe(want);
  });

  it('reads a very long word in one pass', () => {
    const long = 'b'.repeat(100_000) + ' https://exemple.fr ' + 'a1'.repeat(50_000);
    const started = performance.now();
    expect(withoutWebAddresses(long)).toBe(`${'b'.repeat(100_000)}   ${'a1'.repeat(50_000)}`);
    expect(performance.now() - started).toBeLessThan(1000);
  });
});
