import { describe, expect, it } from 'vitest';
import { pageSettings, readContextPreset, readCreativity, readTokenCap } from './presets';
import { PAGE_DEFAULTS } from './defaults';

describe('reading stored values onto the presets', () => {
  it.each([
    ['32768', '80', 'c32k'],
    ['32768', '7', 'c32k'],
    ['20000', '1', 'c16k'],
    ['4096', '80', 'c8k'],
    ['abc', '80', 'c32k'],
    ['0', '80', 'c32k'],
    ['1000000', '80', 'c256k'],
  ])('context %s/%s reads %s', (size, turns, id) => {
    expect(readContextPreset(size, turns).id).toBe(id);
  });

  it.each([
    ['3072', '2k'],
    ['abc', '4k'],
    ['8192', '8k'],
    ['100000', '16k'],
  ])('token cap %s reads %s', (v, id) => {
    expect(readTokenCap(v).id).toBe(id);
  });

  it.each([
    ['0.2', '0.85', 'precise'],
    ['0.2', '0.5', 'precise'],
    ['x', '0.9', 'balanced'],
    ['2', '0.9', 'creative'],
    ['0.3', '0.9', 'precise'],
  ])('creativity %s/%s reads %s', (t, p, id) => {
    expect(readCreativity(t, p).id).toBe(id);
  });

  it('overlays stored values on the defaults and snaps the context pair', () => {
    const s = pageSettings({ context_size: '20000', history_turns: '3', ui_lang: 'en', unknown: 'x', done_sound: 5 });
    expect(s).toEqual({ ...PAGE_DEFAULTS, context_size: '16384', history_turns: '64', ui_lang: 'en' });
  });
});
