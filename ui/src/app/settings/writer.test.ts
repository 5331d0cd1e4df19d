// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { PROFILES, profileSettings } from '../../settings/profiles';
import { useStore } from '../../store';
import { createFakeBridge, installFakeBridge, type FakeBridge } from '../../test/fakeBridge';
import { resetStore } from '../../test/resetStore';
import { writeSettings } from './writer';

let fake: FakeBridge;
const writes = () => fake.calls.filter((c) => c.cmd === 'set_setting').map((c) => c.args);
const flush = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
  resetStore();
  vi.useFakeTimers();
  fake = installFakeBridge(
    createFakeBridge({
      set_setting: () => null,
      ensure_runtime: () => null,
      runtime_start: ({ modelPath }) => ({ running: true, ready: true, port: 1, model_path: modelPath, binary_path: null }),
    }),
  );
});
afterEach(() => {
  vi.useRealTimers();
  delete window.__QUOREL__;
});

describe('settings writer', () => {
  it('writes a switch at once and the instruction once, 400 ms after the last keystroke', async () => {
    writeSettings({ enter_to_send: 'false' });
    await flush();
    expect(writes()).toEqual([{ key: 'enter_to_send', value: 'false' }]);
    for (const text of ['B', 'Bo', 'Bon']) {
      writeSettings({ system_prompt: text });
      await vi.advanceTimersByTimeAsync(200);
    }
    expect(writes()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(200);
    expect(writes().slice(1)).toEqual([
      { key: 'system_prompt', value: 'Bon' },
      { key: 'assistant_profile', value: 'custom' },
    ]);
    expect(useStore.getState().settings.assistant_profile).toBe('custom');
  });

  it('turns a profile to custom on an edit and back when the instruction is restored', async () => {
    useStore.getState().patchSettings({ ui_lang: 'en' });
    const work = PROFILES.find((p) => p.id === 'work')!;
    writeSettings(profileSettings('work', 'en'));
    await vi.advanceTimersByTimeAsync(400);
    expect(useStore.getState().settings).toMatchObject({ assistant_profile: 'work', system_prompt: work.instruction.en });
    writeSettings({ system_prompt: work.instruction.en + ' x' });
    expect(useStore.getState().settings.assistant_profile).toBe('custom');
    writeSettings({ system_prompt: work.instruction.en });
    expect(useStore.getState().settings.assistant_profile).toBe('work');
  });

  it('restarts the running model when the context size changes, not for the token cap', async () => {
    useStore.getState().setRuntime({ running: true, ready: true, port: 1, model_path: '/m/a.gguf', binary_path: null });
    writeSettings({ max_tokens: '8192' });
    await flush();
    expect(fake.calls.some((c) => c.cmd === 'runtime_start')).toBe(false);
    writeSettings({ context_size: '65536', history_turns: '100' });
    await vi.advanceTimersByTimeAsync(400);
    expect(fake.calls.filter((c) => c.cmd === 'runtime_start').map((c) => c.args)).toEqual([{ modelPath: '/m/a.gguf' }]);
  });

  it('shows one toast when a save fails and keeps the changed value', async () => {
    fake.handlers.set_setting = () => {
      throw 'disque plein';
    };
    writeSettings({ done_sound: 'false' });
    await flush();
    expect(useStore.getState().settings.done_sound).toBe('false');
    expect(useStore.getState().toasts.map((t) => [t.tone, t.message])).toEqual([
      ['error', 'Impossible d’enregistrer les réglages.'],
    ]);
  });

  // A change that comes while a save is being written: the state before the first save still
  // decides whether the model restarts.
  const duringSave: [string, Partial<Record<string, string>>, Partial<Record<string, string>>][] = [
    ['acceleration, then the token cap', { gpu_mode: 'cpu' }, { max_tokens: '8192' }],
    ['context size, then a switch', { context_size: '65536', history_turns: '100' }, { enter_to_send: 'false' }],
  ];
  it.each(duringSave)('restarts the model once for %s written during the save', async (_name, first, second) => {
    useStore.getState().setRuntime({ running: true, ready: true, port: 1, model_path: '/m/a.gguf', binary_path: null });
    const pending: (() => void)[] = [];
    fake.handlers.set_setting = () => new Promise<null>((resolve) => pending.push(() => resolve(null)));
    writeSettings(first);
    await vi.advanceTimersByTimeAsync(400);
    expect(pending).toHaveLength(1);
    writeSettings(second);
    await vi.advanceTimersByTimeAsync(400);
    while (pending.length > 0) {
      pending.shift()!();
      await flush();
    }
    await flush();
    expect(fake.calls.filter((c) => c.cmd === 'runtime_start').map((c) => c.args)).toEqual([{ modelPath: '/m/a.gguf' }]);
  });

  it('restarts for each acceleration change, though a token-cap save overtakes each', async () => {
    useStore.getState().setRuntime({ running: true, ready: true, port: 1, model_path: '/m/a.gguf', binary_path: null });
    writeSettings({ gpu_mode: 'cpu' });
    writeSettings({ max_tokens: '8192' });
    await flush();
    writeSettings({ gpu_mode: 'gpu' });
    await flush();
    writeSettings({ max_tokens: '2048' });
    await flush();
    expect(fake.calls.filter((c) => c.cmd === 'runtime_start')).toHaveLength(2);
  });
});
