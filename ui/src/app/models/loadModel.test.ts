// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { useStore } from '../../store';
import { createFakeBridge, installFakeBridge, type FakeBridge } from '../../test/fakeBridge';
import { resetStore } from '../../test/resetStore';
import { confirmOfflineEngineDownload, isEnginePrepText, loadModel } from './loadModel';
import { modelLabel } from './label';

let fake: FakeBridge;
const READY = (p: string) => ({ running: true, ready: true, port: 9, model_path: p, binary_path: '/b' });

beforeEach(() => {
  resetStore();
  fake = installFakeBridge(createFakeBridge({ ensure_runtime: () => null, runtime_start: ({ modelPath }) => READY(String(modelPath)) }));
});
afterEach(() => {
  delete window.__QUOREL__;
});

describe('model-loading routine', () => {
  it('installs the server, starts the model and stores the status', async () => {
    const p = loadModel('/m/Mistral.GGUF');
    expect(useStore.getState()).toMatchObject({ loadingModel: true, statusText: 'Chargement de Mistral…' });
    await expect(p).resolves.toEqual(READY('/m/Mistral.GGUF'));
    expect(useStore.getState()).toMatchObject({ loadingModel: false, statusText: '', runtime: READY('/m/Mistral.GGUF') });
    expect(fake.calls.map((c) => c.cmd)).toEqual(['ensure_runtime', 'runtime_start']);
  });

  it('drops the answer of an overtaken call', async () => {
    const first = loadModel('/m/a.gguf');
    const second = loadModel('/m/b.gguf');
    await expect(first).resolves.toEqual({ running: false, ready: false, port: null, model_path: null, binary_path: null });
    await second;
    expect(useStore.getState().runtime?.model_path).toBe('/m/b.gguf');
  });

  it('maps a failure, refreshes the status and shows one toast', async () => {
    fake.handlers.runtime_start = () => {
      throw 'ggml: failed to allocate';
    };
    fake.handlers.runtime_status = () => ({ running: false, ready: false, port: null, model_path: null, binary_path: '/b' });
    await expect(loadModel('/m/a.gguf')).rejects.toBe('ggml: failed to allocate');
    const s = useStore.getState();
    expect(s.error).toMatch(/^Échec du chargement/);
    expect(s.loadingModel).toBe(false);
    expect(s.runtime?.binary_path).toBe('/b');
    expect(s.toasts.map((t) => t.tone)).toEqual(['error']);
  });

  it('offline without the engine, says what is missing and offers to lift offline mode for its download', async () => {
    useStore.getState().patchSettings({ offline_mode: 'true', ui_lang: 'en' });
    let installed = false;
    fake.handlers.ensure_runtime = () => {
      if (useStore.getState().settings.offline_mode === 'true') throw 'Mode hors-ligne activé : aucune connexion réseau.';
      installed = true;
      return null;
    };
    fake.handlers.set_setting = () => null;
    await expect(loadModel('/m/a.gguf')).rejects.toBeDefined();
    const s = useStore.getState();
    expect(s.toasts.map((t) => t.message)).toEqual([
      'Offline mode is on: the local engine (llama-server) is not installed yet, and installing it needs the network.',
    ]);
    expect(s.confirm).toEqual({ kind: 'offlineEngineDownload', modelPath: '/m/a.gguf' });
    expect(fake.calls.map((c) => c.cmd)).not.toContain('runtime_start');

    useStore.getState().closeConfirm();  // as the dialog does once answered
    await confirmOfflineEngineDownload('/m/a.gguf');
    expect(installed).toBe(true);
    expect(useStore.getState().runtime?.model_path).toBe('/m/a.gguf');
    expect(fake.calls.find((c) => c.cmd === 'set_setting')?.args).toEqual({ key: 'offline_mode', value: 'false' });
    expect(useStore.getState().confirm).toEqual({ kind: 'reenableOffline' });
  });

  it('recognises the engine preparation texts', () => {
    expect(isEnginePrepText('Préparation du moteur… 40 %')).toBe(true);
    expect(isEnginePrepText('Chargement du modèle…')).toBe(false);
  });

  it.each([
    [null, 'Modèle local'],
    ['/m/x/Qwen3-4B.Q4.gguf', 'Qwen3-4B.Q4'],
    ['C:\\m\\Phi.GGUF', 'Phi'],
    ['/m/named.gguf', 'Nom installé'],
    ['/m/.gguf', 'Modèle local'],
  ])('label of %s is %s', (path, want) => {
    const models = [{ id: '1', name: 'Nom installé', path: '/m/named.gguf', source: '', size_bytes: 0, checksum: null, created_at: '' }];
    expect(modelLabel(path, models, 'fr')).toBe(want);
  });
});
