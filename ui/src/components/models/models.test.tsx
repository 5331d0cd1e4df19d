// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { useStore } from '../../store';
import { createFakeBridge, installFakeBridge, type FakeBridge, type Handler } from '../../test/fakeBridge';
import { resetStore } from '../../test/resetStore';
import type { CatalogModel, ModelRecord } from '../../types';
import { AppDialogs } from '../dialogs/AppDialogs';
import { OnboardingScreen } from '../onboarding/OnboardingScreen';
import { ModelSheet } from './ModelSheet';

const row = (id: string, tier: string): CatalogModel => ({
  id, tier, name: `Modèle ${id}`, description: 'd', filename: `${id}.gguf`, url: `https://hub/${id}.gguf`, size_label: '1 Go',
  ram_label: '4 Go', license: 'MIT', params: '1B', family: 'F', mmproj_filename: null, mmproj_url: null,
});
const CATALOG = [row('med', 'medium'), row('min1', 'minimal'), row('min2', 'minimal')];
const record = (id: string): ModelRecord => ({ id: `r-${id}`, name: `Modèle ${id}`, path: `/models/${id}.gguf`, source: `catalog:${id}`, size_bytes: 1, checksum: null, created_at: 'x' });
const READY = (path: string) => ({ running: true, ready: true, port: 1, model_path: path, binary_path: null });

let fake: FakeBridge;
let installed: ModelRecord[];
const cmds = () => fake.calls.map((c) => c.cmd);

function bridge(extra: Record<string, Handler> = {}) {
  installed = [];
  fake = installFakeBridge(createFakeBridge({
    host_recommendation: () => ({ ram_gb: 8, recommended_tier: 'minimal', recommended_model_id: 'min2' }),
    download_model: ({ catalogId }) => {
      const r = record(String(catalogId));
      installed.push(r);
      return r;
    },
    list_local_models: () => [...installed],
    create_conversation: () => ({ id: 'c1', title: 'x', model_path: null, system_prompt: null, project_id: null, pinned: false, ephemeral: false, created_at: 'x', updated_at: 'x' }),
    list_conversations: () => [],
    set_conversation_model: () => null,
    ensure_runtime: () => null,
    runtime_start: ({ modelPath }) => READY(String(modelPath)),
    runtime_status: () => READY(installed[0]?.path ?? ''),
    set_setting: () => null,
    cancel_download: () => null,
    delete_model: ({ id }) => {
      installed = installed.filter((m) => m.id !== id);
      return null;
    },
    ...extra,
  }));
}

beforeEach(() => {
  resetStore();
  useStore.getState().setCatalog(CATALOG);
});
afterEach(() => {
  cleanup();
  delete window.__QUOREL__;
});

describe('onboarding', () => {
  it('downloads the recommended model by itself, loads it, opens the chat and switches the offline mode on', async () => {
    bridge();
    render(<OnboardingScreen />);
    await waitFor(() => expect(useStore.getState().screen).toBe('chat'));
    await waitFor(() => expect(useStore.getState().toasts.map((t) => t.message)).toContain('Modèle prêt à discuter.'));
    expect(fake.calls.find((c) => c.cmd === 'download_model')?.args).toEqual({ catalogId: 'min2' });
    expect(fake.calls.find((c) => c.cmd === 'runtime_start')?.args).toEqual({ modelPath: '/models/min2.gguf' });
    expect(useStore.getState().settings.offline_mode).toBe('true');
    expect(cmds().filter((c) => c === 'download_model')).toHaveLength(1);
  });

  it('downloads the first minimal row when the recommendation fails', async () => {
    bridge({ host_recommendation: () => { throw 'sysctl absent'; } });
    render(<OnboardingScreen />);
    await waitFor(() => expect(fake.calls.find((c) => c.cmd === 'download_model')?.args).toEqual({ catalogId: 'min1' }));
  });

  it('shows only the info toast after a cancel, then a retry', async () => {
    let cancel: () => void = () => {};
    bridge({
      download_model: () => new Promise((_, reject) => (cancel = () => reject('téléchargement annulé'))),
      cancel_download: () => {
        cancel();
        return null;
      },
    });
    render(<OnboardingScreen />);
    fireEvent.click(await screen.findByRole('button', { name: 'Annuler' }));
    await screen.findByRole('button', { name: 'Réessayer' });
    expect(useStore.getState().error).toBeNull();
    expect(useStore.getState().toasts.map((t) => [t.tone, t.message])).toEqual([['info', 'Téléchargement annulé.']]);
    expect(screen.queryByRole('alert')).toBeNull();
    expect(cmds()).toContain('cancel_download');
  });

  it.each([
    ['the model fails to load', { runtime_start: () => { throw 'llama-server: error loading model'; } },
      'Échec du chargement (souvent GPU). Dans Réglages, passez le mode graphique sur CPU, puis réessayez.'],
    ['the engine archive has a wrong digest', { ensure_runtime: () => { throw 'archive llama.cpp corrompue : empreinte SHA-256 inattendue'; } },
      'archive llama.cpp corrompue : empreinte SHA-256 inattendue'],
  ])('shows one toast when, after the download, %s', async (_, failing, text) => {
    bridge(failing);
    render(<OnboardingScreen />);
    await waitFor(() => expect(useStore.getState().loadingModel).toBe(false));
    await waitFor(() => expect(useStore.getState().toasts).not.toEqual([]));
    await new Promise((r) => setTimeout(r, 50));
    expect(useStore.getState().toasts.map((t) => [t.tone, t.message])).toEqual([['error', text]]);
    expect(useStore.getState().error).toBe(text);
  });

  it('shows the phase of the download by its percentage', async () => {
    bridge({ download_model: () => new Promise(() => {}) });
    useStore.getState().setCatalog(CATALOG);
    render(<ModelSheet />);
    useStore.getState().setDownloadingId('min1');
    useStore.getState().setDownloadProgress(0.92, '');
    expect((await screen.findByText('Téléchargement du module vision…')).className).toBe('download-focus-phase');
    useStore.getState().setDownloadProgress(1, '');
    expect(await screen.findByText('Finalisation…')).toBeTruthy();
  });
});

describe('model sheet', () => {
  it('asks before downloading while offline, keeps the offline mode after a later download, and offers to turn it back on', async () => {
    bridge();
    installed.push(record('med'));
    useStore.getState().setModels([...installed]);
    useStore.getState().patchSettings({ offline_mode: 'true' });
    render(<><ModelSheet /><AppDialogs /></>);
    const rowOf = async (id: string) => (await screen.findByText(`Modèle ${id}`)).closest('.model-row') as HTMLElement;
    fireEvent.click((await rowOf('min1')).querySelector('.btn-model.primary')!);
    fireEvent.click(await screen.findByRole('button', { name: 'Désactiver et télécharger' }));
    await waitFor(() => expect(useStore.getState().confirm?.kind).toBe('reenableOffline'));
    expect(useStore.getState().settings.offline_mode).toBe('false');
    expect(fake.calls.filter((c) => c.cmd === 'set_setting').map((c) => c.args)).toEqual([{ key: 'offline_mode', value: 'false' }]);
  });

  it('deletes a model after its confirmation and returns to the onboarding when none is left', async () => {
    bridge();
    installed.push(record('min1'));
    useStore.getState().setModels([...installed]);
    useStore.getState().setScreen('models');
    render(<><ModelSheet /><AppDialogs /></>);
    fireEvent.click(await screen.findByRole('button', { name: 'Supprimer' }));
    expect(await screen.findByText(/« Modèle min1 »/)).toBeTruthy();
    fireEvent.click(screen.getAllByRole('button', { name: 'Supprimer' }).at(-1)!);
    await waitFor(() => expect(useStore.getState().screen).toBe('onboarding'));
    expect(useStore.getState().models).toEqual([]);
  });

  it('deleting the last model lifts the offline mode, so the onboarding downloads again', async () => {
    // The native side switches the offline mode off once no model is left.
    bridge({ get_settings: () => ({ offline_mode: installed.length > 0 ? 'true' : 'false' }) });
    installed.push(record('min1'));
    useStore.getState().setModels([...installed]);
    useStore.getState().patchSettings({ offline_mode: 'true' });
    useStore.getState().setScreen('models');
    const view = render(<><ModelSheet /><AppDialogs /></>);
    fireEvent.click(await screen.findByRole('button', { name: 'Supprimer' }));
    fireEvent.click((await screen.findAllByRole('button', { name: 'Supprimer' })).at(-1)!);
    await waitFor(() => expect(useStore.getState().screen).toBe('onboarding'));
    expect(useStore.getState().settings.offline_mode).toBe('false');
    view.unmount();
    render(<OnboardingScreen />);
    await waitFor(() => expect(cmds()).toContain('download_model'));
  });

  it('puts the recommended model first in its tier with its pill', async () => {
    bridge();
    render(<ModelSheet />);
    await screen.findByText('Recommandé');
    const names = [...document.querySelectorAll('.model-name')].map((e) => e.textContent);
    expect(names).toEqual(['Modèle min2', 'Modèle min1', 'Modèle med']);
  });
});
