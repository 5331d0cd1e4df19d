// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useStore } from '../store';
import { createFakeBridge, installFakeBridge, type FakeBridge, type Handler } from '../test/fakeBridge';
import { CONVERSATION, freshInstall, installed, MODEL } from '../test/bootFixtures';
import { resetStore } from '../test/resetStore';
import { Root } from './Root';
import { listenForStoreDamage } from '../app/storeDamageHeard';
import { FIRST_MESSAGES, selectConversation } from '../app/conversations';

let fake: FakeBridge;

function start(handlers: Record<string, Handler>): FakeBridge {
  fake = installFakeBridge(createFakeBridge(handlers));
  render(<Root />);
  return fake;
}

const commands = () => fake.calls.map((c) => c.cmd);
const settingWrites = () => fake.calls.filter((c) => c.cmd === 'set_setting').map((c) => c.args);

beforeEach(() => {
  resetStore();
  vi.spyOn(navigator, 'languages', 'get').mockReturnValue(['de-DE']);
  vi.spyOn(navigator, 'language', 'get').mockReturnValue('de-DE');
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  delete window.__QUOREL__;
});

describe('start-up sequence', () => {
  it('calls the commands in order and opens the chat, then loads the default model', async () => {
    start(installed());
    await waitFor(() => expect(useStore.getState().runtime?.ready).toBe(true));
    const calls = commands();
    const at = (c: string) => calls.indexOf(c);
    expect(new Set(calls.slice(0, 2))).toEqual(new Set(['get_boot', 'get_catalog']));
    expect(calls[2]).toBe('get_settings');
    expect(calls[3]).toBe('list_local_models');
    expect(new Set(calls.slice(4, 6))).toEqual(new Set(['list_conversations', 'list_projects']));
    expect(at('list_messages')).toBeGreaterThan(5);
    expect(at('ensure_runtime')).toBeGreaterThan(at('list_messages'));
    expect(at('runtime_start')).toBeGreaterThan(at('ensure_runtime'));
    expect(fake.calls.find((c) => c.cmd === 'list_messages')?.args).toEqual({ conversationId: CONVERSATION.id, last: FIRST_MESSAGES });
    expect(fake.calls.find((c) => c.cmd === 'runtime_start')?.args).toEqual({ modelPath: MODEL.path });

    const s = useStore.getState();
    expect(s.screen).toBe('chat');
    expect(s.activeId).toBe(CONVERSATION.id);
    expect(s.models).toEqual([MODEL]);
    // The context pair is snapped to its preset.
    expect([s.settings.context_size, s.settings.history_turns]).toEqual(['16384', '64']);
    expect(await screen.findByText('Comment puis-je vous aider ?')).toBeTruthy();
  });

  it('turns the web search off at every start and writes it back', async () => {
    start(installed());
    await waitFor(() => expect(useStore.getState().ready).toBe(true));
    expect(useStore.getState().settings.web_search_active).toBe('false');
    expect(settingWrites()).toContainEqual({ key: 'web_search_active', value: 'false' });
    // A stored "fr" is kept and not written again.
    expect(settingWrites().some((a) => a.key === 'ui_lang')).toBe(false);
  });

  it('does not write the web search back when it was already off', async () => {
    start(freshInstall());
    await waitFor(() => expect(useStore.getState().ready).toBe(true));
    expect(settingWrites().some((a) => a.key === 'web_search_active')).toBe(false);
  });

  it('shows the welcome screen in English on a fresh install with a German system, and French on switching', async () => {
    start(freshInstall());
    expect(await screen.findByText('Welcome to Quorel')).toBeTruthy();
    expect(document.documentElement.lang).toBe('en');
    expect(settingWrites()).toContainEqual({ key: 'ui_lang', value: 'en' });
    fireEvent.change(screen.getByLabelText('Interface language'), { target: { value: 'fr' } });
    expect(await screen.findByText('Bienvenue dans Quorel')).toBeTruthy();
    expect(document.documentElement.lang).toBe('fr');
    await waitFor(() => expect(settingWrites()).toContainEqual({ key: 'ui_lang', value: 'fr' }));
  });

  it('stores French when nothing is stored but models exist', async () => {
    start({ ...installed(), get_settings: () => ({ ui_lang: '' }) });
    await waitFor(() => expect(useStore.getState().ready).toBe(true));
    expect(useStore.getState().settings.ui_lang).toBe('fr');
    expect(settingWrites()).toContainEqual({ key: 'ui_lang', value: 'fr' });
  });

  it('opens the chat with no conversation when there is none', async () => {
    start({ ...installed(), list_conversations: () => [] });
    expect(await screen.findByText('Comment puis-je vous aider ?')).toBeTruthy();
    expect(useStore.getState().activeId).toBeNull();
    expect(commands()).not.toContain('list_messages');
  });

  it.each(['get_boot', 'get_catalog', 'get_settings', 'list_local_models', 'list_conversations', 'list_projects', 'list_messages'])(
    'lands on welcome with the text when %s fails',
    async (failing) => {
      const handlers = installed();
      handlers[failing] = () => {
        throw `échec de ${failing}`;
      };
      start(handlers);
      expect(await screen.findByText(`échec de ${failing}`)).toBeTruthy();
      expect(useStore.getState()).toMatchObject({ ready: true, screen: 'welcome', error: `échec de ${failing}` });
      expect(commands()).not.toContain('runtime_start');
    },
  );

  it.each([
    ['fr', 'La base locale est endommagée : ces données n’ont pas pu être lues.'],
    ['en', 'The local database is damaged: this data could not be read.'],
  ])('tells a damaged page met at start-up in %s, never in SQLite’s words', async (lang, text) => {
    const handlers = installed();
    handlers.get_settings = () => ({ ui_lang: lang });
    handlers.list_messages = () => {
      throw 'database disk image is malformed';
    };
    start(handlers);
    expect(await screen.findByText(text)).toBeTruthy();
    expect(screen.queryByText(/malformed/)).toBeNull();
  });

  it('lands on welcome with the error when a command does not exist yet', async () => {
    const handlers = freshInstall();
    delete handlers.get_boot;
    start(handlers);
    expect(await screen.findByText('Commande inconnue : get_boot')).toBeTruthy();
  });

  it('shows the start-up panel before the sequence ends', async () => {
    let release: (v: unknown) => void = () => {};
    start({ ...freshInstall(), get_boot: () => new Promise((r) => (release = r)) });
    expect(screen.getByText('Quorel')).toBeTruthy();
    expect(document.querySelector('.boot-panel')).toBeTruthy();
    await act(async () => release({ has_models: false, runtime: null, default_model_path: null }));
    expect(await screen.findByText('Welcome to Quorel')).toBeTruthy();
  });

  it('carries no test probe: the data folder is never asked for at start-up', async () => {
    start(freshInstall());
    expect(await screen.findByText('Welcome to Quorel')).toBeTruthy();
    expect(commands()).not.toContain('get_app_data_dir');
    expect(document.getElementById('data-dir')).toBeNull();
  });
});

describe('update check after start-up', () => {
  it('runs once, silently, and offers a newer version', async () => {
    start({
      ...freshInstall(),
      check_app_update: () => ({ current: '0.2.2', latest: '0.3.0', update_available: true, download_url: 'https://quorel.invalid/dl' }),
      open_external_url: () => null,
    });
    expect(await screen.findByText('Update available')).toBeTruthy();
    expect(screen.getByText('Version 0.3.0 is available (you have 0.2.2). Download it from the Quorel website.')).toBeTruthy();
    fireEvent.click(screen.getByText('Download'));
    await waitFor(() => expect(screen.queryByText('Update available')).toBeNull());
    expect(fake.calls.filter((c) => c.cmd === 'check_app_update')).toHaveLength(1);
    expect(fake.calls.find((c) => c.cmd === 'open_external_url')?.args).toEqual({ url: 'https://quorel.invalid/dl' });
  });

  it.each([
    ['offline', { offline_mode: 'true' }],
    ['switched off', { auto_update_check: 'false' }],
  ])('does not run when %s', async (_, stored) => {
    start({ ...freshInstall(), get_settings: () => ({ ui_lang: 'fr', ...stored }) });
    await waitFor(() => expect(useStore.getState().ready).toBe(true));
    await act(async () => {});
    expect(commands()).not.toContain('check_app_update');
  });

  it('shows nothing when the check fails or finds nothing', async () => {
    start({ ...freshInstall(), check_app_update: () => { throw 'réseau indisponible'; } });
    await waitFor(() => expect(commands()).toContain('check_app_update'));
    await act(async () => {});
    expect(useStore.getState().toasts).toEqual([]);
    expect(document.querySelector('.modal-card')).toBeNull();
  });
});

describe('the first conversation at start-up', () => {
  const message = (conversation: string, i: number) => ({
    id: `${conversation}-m${i}`, conversation_id: conversation, role: i % 2 ? 'assistant' : 'user', content: `texte ${i}`,
    created_at: `2026-01-01T00:00:${String(i % 60).padStart(2, '0')}+00:00`,
  });
  const threads: Record<string, ReturnType<typeof message>[]> = {
    c1: Array.from({ length: 2000 }, (_, i) => message('c1', i)),
    other: Array.from({ length: 3 }, (_, i) => message('other', i)),
  };
  const reads = (all: ReturnType<typeof message>[], { last, before }: Record<string, unknown>) => {
    const end = typeof before === 'string' ? all.findIndex((m) => m.id === before) : all.length;
    return typeof last === 'number' ? all.slice(Math.max(0, end - last), end) : all.slice(0, end);
  };

  it('reads the end of a long thread first, as opening it does, then the earlier messages', async () => {
    start({
      ...installed(),
      list_conversations: () => [CONVERSATION, { ...CONVERSATION, id: 'other' }],
      list_messages: (args) => reads(threads[args.conversationId as string], args),
    });
    await waitFor(() => expect(useStore.getState().messages).toHaveLength(2000), { timeout: 10_000 });
    const first = fake.calls.find((c) => c.cmd === 'list_messages');
    expect(first?.args).toEqual({ conversationId: 'c1', last: FIRST_MESSAGES });
    expect(useStore.getState().messages.map((m) => m.id)).toEqual(threads.c1.map((m) => m.id));
  });

  it('leaves alone a conversation the user opened while the start-up read the first one', async () => {
    let release: () => void = () => {};
    const held = new Promise<void>((r) => (release = r));
    start({
      ...installed(),
      list_conversations: () => [CONVERSATION, { ...CONVERSATION, id: 'other' }],
      list_messages: async (args) => {
        if (args.conversationId === 'c1') await held;
        return reads(threads[args.conversationId as string], args);
      },
    });
    await waitFor(() => expect(commands()).toContain('list_messages'));
    await act(() => selectConversation('other'));
    await act(async () => release());
    await act(() => new Promise((r) => setTimeout(r, 50)));
    expect(useStore.getState().activeId).toBe('other');
    expect(useStore.getState().messages.map((m) => m.id)).toEqual(threads.other.map((m) => m.id));
  });
});

describe('store notices', () => {
  const setAside = '/data/Quorel/quorel.db.broken.2';

  it.each([
    ['fr', `La base locale était illisible : elle a été mise de côté sous ${setAside} et Quorel repart d’une base vide.`],
    ['en', `The local database could not be read: it was set aside as ${setAside} and Quorel starts with an empty database.`],
  ])('tells once, in %s, where an unreadable store was set aside, until closed', async (lang, text) => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const boot = installed().get_boot({}) as object;
    start({
      ...installed(),
      get_settings: () => ({ ui_lang: lang }),
      get_boot: () => ({ ...boot, store_set_aside: setAside }),
    });
    expect(await screen.findByText(text)).toBeTruthy();
    act(() => vi.advanceTimersByTime(60_000));
    expect(screen.getAllByText(text)).toHaveLength(1);
    const close = document.querySelector('.toast-notice .toast-close') as HTMLElement;
    expect(close.getAttribute('aria-label')).toBe(lang === 'fr' ? 'Fermer' : 'Close');
    fireEvent.click(close);
    expect(screen.queryByText(text)).toBeNull();
    vi.useRealTimers();
  });

  // The background check may finish at any moment of the start-up: before the application has
  // subscribed to events, while the start-up reads wait, or after them; its one event is the
  // only word of it when the boot answer was read before it.
  const file = '/data/Quorel/quorel.db';
  const damaged = {
    fr: `La base locale est endommagée (${file}) : des données peuvent manquer. Gardez une copie de ce fichier.`,
    en: `The local database is damaged (${file}): some data may be missing. Keep a copy of this file.`,
  };
  it.each([
    ['before the application subscribes', 'fr', false],
    ['before the application subscribes', 'en', false],
    ['while the start-up reads wait', 'fr', false],
    ['while the start-up reads wait', 'en', false],
    ['while the start-up reads wait, told by the boot answer too', 'fr', true],
    ['while the start-up reads wait, told by the boot answer too', 'en', true],
    ['after the start-up', 'fr', false],
    ['after the start-up', 'en', false],
  ] as const)('tells damage found %s once, in %s', async (moment, lang, bootTellsIt) => {
    const boot = installed().get_boot({}) as object;
    let answer: (v: unknown) => void = () => {};
    const handlers = {
      ...installed(),
      get_settings: () => ({ ui_lang: lang }),
      get_boot: () => new Promise((r) => (answer = r)),
    };
    // As the page's entry script does, before it loads the application.
    fake = installFakeBridge(createFakeBridge(handlers));
    listenForStoreDamage();
    if (moment === 'before the application subscribes') fake.emit('store:damaged', { path: file });
    render(<Root />);
    await waitFor(() => expect(commands()).toContain('get_boot'));
    if (moment.startsWith('while')) act(() => fake.emit('store:damaged', { path: file }));
    await act(async () => answer({ ...boot, store_damaged: bootTellsIt ? file : null }));
    await waitFor(() => expect(useStore.getState().ready).toBe(true));
    if (moment === 'after the start-up') act(() => fake.emit('store:damaged', { path: file }));
    expect(await screen.findByText(damaged[lang])).toBeTruthy();
    expect(screen.getAllByText(damaged[lang])).toHaveLength(1);
    expect(screen.queryByText(damaged[lang === 'fr' ? 'en' : 'fr'])).toBeNull();
    expect(document.querySelector('.toast.toast-notice')).toBeTruthy();
  });
});
