import { afterEach, describe, expect, it, vi } from 'vitest';
import { masterPeak, playDoneSound, soundVolume } from './sound';

describe('completion sound', () => {
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    ['70', 0.7],
    ['0', 0],
    ['150', 1],
    ['-5', 0],
    ['abc', 0.7],
    ['', 0.7],
  ])('volume %j reads %f', (v, want) => {
    expect(soundVolume(v)).toBeCloseTo(want);
  });

  it('keeps a floor on the master peak', () => {
    expect(masterPeak(0.01)).toBe(0.0008);
    expect(masterPeak(1)).toBeCloseTo(0.85);
  });

  function fakeAudio() {
    const made: string[] = [];
    const param = () => ({ setValueAtTime: vi.fn(), exponentialRampToValueAtTime: vi.fn() });
    const node = () => ({ connect: vi.fn((n: unknown) => n) });
    class FakeContext {
      state = 'running';
      currentTime = 1;
      destination = {};
      resume = () => Promise.resolve();
      createGain() {
        made.push('gain');
        return { ...node(), gain: param() };
      }
      createOscillator() {
        made.push('osc');
        return { ...node(), type: '', frequency: param(), start: vi.fn(), stop: vi.fn() };
      }
    }
    vi.stubGlobal('AudioContext', FakeContext);
    return made;
  }

  it('plays two tones, or nothing at volume 0 or when switched off', () => {
    const made = fakeAudio();
    playDoneSound({ done_sound: 'true', done_sound_volume: '0' });
    playDoneSound({ done_sound: 'false', done_sound_volume: '70' });
    expect(made).toEqual([]);
    playDoneSound({ done_sound: 'true', done_sound_volume: 'abc' });
    expect(made.filter((m) => m === 'osc')).toHaveLength(2);
  });
});
