// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { streamCache, turn } from '../../app/chat/turnState';
import { PROFILES } from '../../settings/profiles';
import { useStore } from '../../store';
import { createFakeBridge, installFakeBridge, type FakeBridge } from '../../test/fakeBridge';
import { resetStore } from '../../test/resetStore';
import { AppDialogs } from '../dialogs/AppDialogs';
import { AssistantSheet } from './AssistantSheet';
import { GeneralSheet } from './GeneralSheet';
import { PersonalizationSheet, volumeOf } from './PersonalizationSheet';

let fake: FakeBridge;
const writes = () => fake.calls.filter((c) => c.cmd === 'set_setting').map((c) => c.args);

beforeEach(() => {
  resetStore();
  fake = installFakeBridge(createFakeBridge({
    set_setting: () => null,
    get_app_data_dir: () => '/data/Quorel',
    open_app_data_dir: () => null,
    factory_reset: () => null,
    get_settings: () => ({ ui_lang: 'en' }),
    get_catalog: () => [],
    runtime_status: () => ({ running: false, ready: false, port: null, model_path: null, binary_path: null }),
    stop_generation: () => null,
  }));
});
afterEach(() => {
  cleanup();
  delete window.__QUOREL__;
});

describe('assistant sheet', () => {
  it('applies a profile in the interface language and offers "custom" only once the settings leave every profile', async () => {
    useStore.getState().patchSettings({ ui_lang: 'en' });
    render(<AssistantSheet />);
    const profile = screen.getByLabelText('Assistant profile') as HTMLSelectElement;
    expect([...profile.options].map((o) => o.value)).toEqual(['balanced', 'work', 'code', 'creative']);
    fireEvent.change(profile, { target: { value: 'work' } });
    const work = PROFILES.find((p) => p.id === 'work')!;
    expect(useStore.getState().settings).toMatchObject({ assistant_profile: 'work', system_prompt: work.instruction.en, temperature: '0.2' });
    fireEvent.change(screen.getByLabelText('Assistant instructions'), { target: { value: 'Be terse.' } });
    expect(profile.value).toBe('custom');
    expect([...profile.options].map((o) => o.value)).toContain('custom');
  });

  it('moves the context slider to a preset and writes both of its values', async () => {
    vi.useFakeTimers();
    try {
      render(<AssistantSheet />);
      const slider = screen.getByLabelText('Taille du contexte') as HTMLInputElement;
      expect(slider.value).toBe('2');
      expect(slider.getAttribute('aria-valuetext')).toBe('32k, 32\u202f768 tokens');
      fireEvent.change(slider, { target: { value: '3' } });
      await act(() => vi.advanceTimersByTimeAsync(399));
      expect(writes().filter((w) => w.key === 'context_size')).toEqual([]);
      await act(() => vi.advanceTimersByTimeAsync(1));
      expect(writes()).toEqual(expect.arrayContaining([
        { key: 'context_size', value: '65536' },
        { key: 'history_turns', value: '100' },
      ]));
      expect(slider.style.getPropertyValue('--t')).toBe('0.6');
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('personalization sheet', () => {
  it.each([
    ['70', 70],
    ['42.6', 43],
    ['150', 100],
    ['-3', 0],
    ['abc', 70],
    ['', 70],
  ])('volume %j shows %d', (stored, shown) => expect(volumeOf(stored)).toBe(shown));

  it('writes a switch at once and hides the volume when the sound is off', async () => {
    render(<PersonalizationSheet />);
    expect(screen.getByLabelText('Volume du son de fin')).toBeTruthy();
    fireEvent.click(screen.getByRole('switch', { name: 'Son de fin' }));
    await waitFor(() => expect(writes()).toEqual([{ key: 'done_sound', value: 'false' }]));
    expect(screen.queryByLabelText('Volume du son de fin')).toBeNull();
  });
});

describe('general sheet', () => {
  it('switches the offline mode on together with the web search off, and shows the data folder', async () => {
    useStore.getState().patchSettings({ web_search_active: 'true' });
    render(<GeneralSheet />);
    fireEvent.click(screen.getByRole('switch', { name: 'Mode hors-ligne' }));
    await waitFor(() => expect(writes()).toEqual([
      { key: 'offline_mode', value: 'true' },
      { key: 'web_search_active', value: 'false' },
    ]));
    expect((await screen.findByTitle('/data/Quorel')).textContent).toBe('/data/Quorel');
    expect(screen.getByText('v0.2.2')).toBeTruthy();
  });

  it('erases everything on a confirmed factory reset, pinned excerpts and streamed replies included, and lands on the welcome screen', async () => {
    useStore.setState({
      screen: 'settings', activeId: 'c1', streaming: true,
      pinnedHits: [{ kind: 'file', id: 'f1', conversation_id: null, project_id: null, title: 'a', snippet: '' }],
      downloadingId: 'x', models: [{ id: 'm', name: 'm', path: '/m', source: 'catalog:m', size_bytes: 1, checksum: null, created_at: 'x' }],
    });
    // A reply was streaming: its cached text and the turn's state go with everything else.
    streamCache.set('a1', { id: 'a1', conversation_id: 'c1', role: 'assistant', content: 'Bonjour', created_at: 'x' });
    Object.assign(turn, { sendLock: 7, continuations: 3, pendingCompaction: 'c1', errorShown: 'serveur perdu', failedAutoCompaction: 'c1' });
    const tokenBefore = turn.token;
    render(<><GeneralSheet /><AppDialogs /></>);
    fireEvent.click(screen.getAllByRole('button', { name: 'Réinitialiser Quorel' }).at(-1)!);
    fireEvent.click(await screen.findByRole('button', { name: /Tout effacer/ }));
    await waitFor(() => expect(useStore.getState().screen).toBe('welcome'));
    const s = useStore.getState();
    expect([s.pinnedHits, s.models, s.activeId, s.downloadingId, s.streaming, s.confirm]).toEqual([[], [], null, null, false, null]);
    expect(s.settings.ui_lang).toBe('en');
    expect(streamCache.size).toBe(0);
    expect(turn).toMatchObject({ sendLock: 0, continuations: 0, pendingCompaction: null, errorShown: null, failedAutoCompaction: null });
    expect(turn.token).toBeGreaterThan(tokenBefore);
    const cmds = fake.calls.map((c) => c.cmd);
    expect(cmds.indexOf('stop_generation')).toBeLessThan(cmds.indexOf('factory_reset'));
    expect(cmds.indexOf('stop_generation')).toBeGreaterThanOrEqual(0);
  });

  it.each([
    ['en', 'Quorel has been reset.'],
    ['fr', 'Quorel a été réinitialisé.'],
  ])('keeps the interface in %s after a factory reset, though the erased store holds no language', async (lang, toast) => {
    fake.handlers.get_settings = () => ({ ui_lang: '' });
    useStore.getState().patchSettings({ ui_lang: lang });
    render(<><GeneralSheet /><AppDialogs /></>);
    fireEvent.click(screen.getAllByRole('button', { name: lang === 'en' ? 'Reset Quorel' : 'Réinitialiser Quorel' }).at(-1)!);
    fireEvent.click(await screen.findByRole('button', { name: lang === 'en' ? /Erase everything/ : /Tout effacer/ }));
    await waitFor(() => expect(useStore.getState().screen).toBe('welcome'));
    expect(useStore.getState().settings.ui_lang).toBe(lang);
    expect(useStore.getState().toasts.map((t) => t.message)).toEqual([toast]);
    expect(writes()).toContainEqual({ key: 'ui_lang', value: lang });
  });
});
