// @vitest-environment jsdom
// The shell as a person drives it: the settings navigation and its sheets, the sidebar's menus
// and dialogs, the search popup's "View", each through the whole page.
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { downloadCatalogModel } from '../../app/models/downloads';
import { useStore } from '../../store';
import { CONVERSATION, installed, MODEL } from '../../test/bootFixtures';
import { createFakeBridge, installFakeBridge, type FakeBridge, type Handler } from '../../test/fakeBridge';
import { resetStore } from '../../test/resetStore';
import type { Conversation, Project } from '../../types';
import { preloadScreens } from '../lazyScreens';
import { Root } from '../Root';

const SECOND: Conversation = { ...CONVERSATION, id: 'c2', title: 'Budget' };
const PROJECTS: Project[] = [
  { id: 'p1', name: 'Thèse', instructions: '', created_at: 'x', updated_at: 'x' },
  { id: 'p2', name: 'Voyage', instructions: '', created_at: 'x', updated_at: 'x' },
];
const WEEK = {
  range: '7d', range_start: '2025-02-03', range_end: '2025-02-09', tokens: 0, messages: 0, conversations_touched: 0,
  days: [], by_model: [], heatmap: [], most_active_month: null, most_active_day: null, longest_streak: 0, current_streak: 0,
};

let fake: FakeBridge;
/** The native store's settings: `set_setting` writes them, `get_settings` reads them. */
let stored: Record<string, string>;
const writes = (key: string) => fake.calls.filter((c) => c.cmd === 'set_setting' && c.args.key === key).map((c) => c.args.value);
const navOpen = () => !document.getElementById('settings-nav')!.className.includes('is-collapsed');
const sheet = () => useStore.getState().screen;

async function start(handlers: Record<string, Handler> = {}) {
  stored = { ui_lang: 'fr' };
  fake = installFakeBridge(createFakeBridge({
    ...installed(),
    get_settings: () => ({ ...stored }),
    set_setting: ({ key, value }) => {
      stored[String(key)] = String(value);
      return null;
    },
    list_conversations: () => [CONVERSATION, SECOND],
    get_usage_stats: () => WEEK,
    get_app_data_dir: () => '/data/Quorel',
    runtime_status: () => ({ running: true, ready: true, port: 1, model_path: MODEL.path, binary_path: null }),
    ...handlers,
  }));
  render(<Root />);
  await waitFor(() => expect(useStore.getState().runtime?.ready).toBe(true));
  await preloadScreens();
}

/** Opens a sheet from the settings navigation, opening the navigation first when needed. */
async function openSheet(label: string, screenName: string) {
  if (!navOpen()) fireEvent.click(screen.getByRole('button', { name: /Réglages/ }));
  fireEvent.click(within('#settings-nav', label));
  await waitFor(() => expect(sheet()).toBe(screenName));
}
const within = (selector: string, text: string) =>
  [...document.querySelectorAll(`${selector} button`)].find((b) => b.textContent === text) as HTMLElement;

beforeEach(() => resetStore());
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  delete window.__QUOREL__;
});

describe('settings sheets', () => {
  it('keeps instructions typed just before another sheet opens, and stores them', async () => {
    await start();
    await openSheet('Assistant', 'assistant');
    fireEvent.change(screen.getByLabelText('Instructions de l’assistant'), { target: { value: 'Réponds en vers.' } });
    await openSheet('Personnalisation', 'personalization');
    await waitFor(() => expect(writes('system_prompt')).toEqual(['Réponds en vers.']), { timeout: 2000 });
    expect(useStore.getState().settings.system_prompt).toBe('Réponds en vers.');
    await openSheet('Assistant', 'assistant');
    expect((screen.getByLabelText('Instructions de l’assistant') as HTMLTextAreaElement).value).toBe('Réponds en vers.');
  });

  it('opens each sheet at its top', async () => {
    await start();
    await openSheet('Général', 'settings');
    const first = document.querySelector('.main-sheet') as HTMLElement;
    first.scrollTop = 480;
    await openSheet('Assistant', 'assistant');
    expect((document.querySelector('.main-sheet') as HTMLElement).scrollTop).toBe(0);
  });

  it('Escape in the statistics date panel closes the panel only', async () => {
    await start();
    await openSheet('Statistiques', 'stats');
    fireEvent.click(await screen.findByRole('button', { name: /03\/02\/2025/ }));
    fireEvent.keyDown(screen.getByLabelText('Du'), { key: 'Escape' });
    expect(document.querySelector('.stats-date-menu')).toBeNull();
    expect([sheet(), navOpen()]).toEqual(['stats', true]);
    // With the panel closed, Escape goes back to the chat as before.
    fireEvent.keyDown(window, { key: 'Escape' });
    expect([sheet(), navOpen()]).toEqual(['chat', false]);
  });
});

describe('the settings navigation closes', () => {
  it('when the sidebar collapses', async () => {
    await start();
    await openSheet('Modèles', 'models');
    fireEvent.click(screen.getByLabelText('Réduire la barre latérale'));
    expect([navOpen(), sheet()]).toEqual([false, 'chat']);
  });

  it('when a project is created', async () => {
    await start({
      create_project: ({ name }) => ({ ...PROJECTS[0], id: 'p9', name }),
      create_conversation: () => ({ ...CONVERSATION, id: 'c9', project_id: 'p9' }),
    });
    await openSheet('Général', 'settings');
    fireEvent.click(screen.getByRole('button', { name: 'Nouveau projet' }));
    fireEvent.change(await screen.findByPlaceholderText('Nom du projet'), { target: { value: 'Thèse' } });
    fireEvent.click(screen.getByRole('button', { name: 'Créer' }));
    await waitFor(() => expect(useStore.getState().activeId).toBe('c9'));
    expect([navOpen(), sheet()]).toEqual([false, 'chat']);
    expect(useStore.getState().toasts.map((t) => t.message)).toContain('Projet créé.');
  });

  it('when a download ends in the chat', async () => {
    await start({
      download_model: () => ({ ...MODEL, id: 'm2', path: '/models/big.gguf' }),
      set_conversation_model: () => null,
    });
    await openSheet('Modèles', 'models');
    await act(() => downloadCatalogModel('big'));
    expect([navOpen(), sheet()]).toEqual([false, 'chat']);
  });
});

describe('projects', () => {
  it('shows no success toast when the first conversation of a new project cannot be created', async () => {
    let projects: Project[] = [];
    await start({
      list_projects: () => projects,
      create_project: ({ name }) => {
        projects = [{ ...PROJECTS[0], name: String(name) }];
        return projects[0];
      },
      create_conversation: () => {
        throw 'base verrouillée';
      },
    });
    fireEvent.click(screen.getByRole('button', { name: 'Nouveau projet' }));
    fireEvent.change(await screen.findByPlaceholderText('Nom du projet'), { target: { value: 'Thèse' } });
    fireEvent.click(screen.getByRole('button', { name: 'Créer' }));
    await waitFor(() => expect(useStore.getState().projects).toHaveLength(1));
    const toasts = useStore.getState().toasts.map((t) => [t.tone, t.message]);
    expect(toasts.some(([tone]) => tone === 'error')).toBe(true);
    expect(toasts.some(([, message]) => message === 'Projet créé.')).toBe(false);
  });

  it('deletes a project after the app’s own confirmation, which names it', async () => {
    const native = vi.spyOn(window, 'confirm');
    let projects = PROJECTS;
    await start({
      list_projects: () => projects,
      delete_project: ({ id }) => {
        projects = projects.filter((p) => p.id !== id);
        return null;
      },
    });
    fireEvent.click(screen.getByLabelText('Options du projet Voyage'));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Supprimer' }));
    const dialog = await screen.findByRole('dialog');
    expect(dialog.querySelector('.modal-title')?.textContent).toBe('Voyage');
    expect(fake.calls.some((c) => c.cmd === 'delete_project')).toBe(false);
    fireEvent.click(screen.getAllByRole('button', { name: 'Supprimer' }).at(-1)!);
    await waitFor(() => expect(useStore.getState().projects.map((p) => p.name)).toEqual(['Thèse']));
    expect(fake.calls.find((c) => c.cmd === 'delete_project')?.args).toEqual({ id: 'p2' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(native).not.toHaveBeenCalled();
  });

  it('opens the next conversation’s menu at its main entries, not at the move list', async () => {
    await start({ list_projects: () => PROJECTS });
    const [first, second] = screen.getAllByLabelText('Options de la discussion');
    fireEvent.click(first);
    fireEvent.click(screen.getByRole('menuitem', { name: 'Déplacer vers un projet' }));
    expect(screen.getByRole('menuitem', { name: 'Voyage' })).toBeTruthy();
    fireEvent.mouseDown(second);
    fireEvent.click(second);
    expect(screen.getByRole('menuitem', { name: 'Renommer' })).toBeTruthy();
    expect(screen.queryByRole('menuitem', { name: 'Voyage' })).toBeNull();
  });
});

describe('search popup', () => {
  it('"View" opens the conversation as the sidebar does: the ephemeral one is left and deleted', async () => {
    await start({
      search_sources: () => ({ hits: [{ kind: 'message', id: 'h1', conversation_id: SECOND.id, project_id: null, title: 'Budget', snippet: 'loyer' }], total: 1 }),
      delete_conversation: () => null,
    });
    act(() => {
      useStore.getState().setConversations([{ ...CONVERSATION, ephemeral: true }, SECOND]);
      useStore.getState().setEphemeral(true);
    });
    expect(screen.getByText('Discussion éphémère')).toBeTruthy();
    fireEvent.keyDown(window, { key: 'f', ctrlKey: true });
    fireEvent.change(await screen.findByLabelText('Texte à rechercher'), { target: { value: 'loyer' } });
    fireEvent.click(await screen.findByRole('button', { name: 'Voir' }));
    await waitFor(() => expect(useStore.getState().activeId).toBe(SECOND.id));
    expect(fake.calls.find((c) => c.cmd === 'delete_conversation')?.args).toEqual({ id: CONVERSATION.id });
    expect(useStore.getState().ephemeral).toBe(false);
    expect(useStore.getState().conversations.map((c) => c.id)).toEqual([SECOND.id]);
    expect(screen.queryByText('Discussion éphémère')).toBeNull();
    expect(document.querySelector('.search-popup')).toBeNull();
  });
});

describe('composer load line', () => {
  it('names the model being loaded when the status line is empty', async () => {
    await start();
    act(() => useStore.setState({ loadingModel: true, statusText: '' }));
    expect(document.querySelector('.composer-model-chip')?.getAttribute('title')).toBe('Chargement de Petit modèle…');
  });
});
