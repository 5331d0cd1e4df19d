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

  // A save the disk refuses: the toast says why, in the interface language, and the sheet
  // shows the value that is stored, not the one that could not be written.
  const FULL = 'database or disk is full';
  const refused: ['fr' | 'en', string][] = [
    ['fr', 'Impossible d’enregistrer les réglages. Le disque est plein : Quorel n’a pas pu écrire (database or disk is full). Libérez de l’espace, puis réessayez.'],
    ['en', 'Could not save settings. The disk is full: Quorel could not write (database or disk is full). Free some space, then try again.'],
  ];
  it.each(refused)('tells why a save failed and shows the stored value again (%s)', async (lang, told) => {
    useStore.getState().patchSettings({ ui_lang: lang });
    fake.handlers.get_settings = () => ({ ui_lang: lang, done_sound: 'true' });
    fake.handlers.set_setting = () => {
      throw FULL;
    };
    writeSettings({ done_sound: 'false' });
    await flush();
    await flush();
    expect(useStore.getState().settings.done_sound).toBe('true');
    expect(useStore.getState().toasts.map((t) => [t.tone, t.message])).toEqual([['error', told]]);
  });

  it('keeps a value changed again while the failed save was written', async () => {
    fake.handlers.get_settings = () => ({ done_sound: 'true', enter_to_send: 'true' });
    const pending: (() => void)[] = [];
    fake.handlers.set_setting = () => new Promise<null>((_, reject) => pending.push(() => reject(FULL)));
    writeSettings({ done_sound: 'false' });
    await flush();
    writeSettings({ enter_to_send: 'false' });
    pending.shift()!();
    await flush();
    await flush();
    expect(useStore.getState().settings).toMatchObject({ done_sound: 'true', enter_to_send: 'false' });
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
