// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { rootsAreStale } from '../../app/sources/scanErrors';
import { useStore } from '../../store';
import { createFakeBridge, installFakeBridge, type FakeBridge, type Handler } from '../../test/fakeBridge';
import { resetStore } from '../../test/resetStore';
import type { SourceRoot } from '../../types';
import { AppDialogs } from '../dialogs/AppDialogs';
import { SourcesSheet } from './SourcesSheet';

const NOW = Date.parse('2026-01-10T12:00:00Z');
const root = (id: string, lastScan: string | null, files = 2, label = id): SourceRoot => ({
  id, path: `/home/u/${label}`, label, scope: 'global', created_at: 'x', last_scan_at: lastScan, file_count: files,
});
const fresh = new Date().toISOString();

let fake: FakeBridge;
const cmds = () => fake.calls.map((c) => c.cmd);
const toasts = () => useStore.getState().toasts.map((t) => [t.tone, t.message]);

function open(roots: SourceRoot[], extra: Record<string, Handler> = {}) {
  fake = installFakeBridge(createFakeBridge({
    list_source_roots: () => roots,
    is_source_scan_busy: () => false,
    rescan_source_roots: () => [],
    ...extra,
  }));
  return render(<SourcesSheet />);
}

beforeEach(resetStore);
afterEach(() => {
  cleanup();
  delete window.__QUOREL__;
});

describe('stale roots', () => {
  it.each([
    [[], false],
    [[root('a', null)], true],
    [[root('a', 'hier')], true],
    [[root('a', new Date(NOW - 900_001).toISOString())], true],
    [[root('a', new Date(NOW - 899_000).toISOString())], false],
  ])('%#', (roots, stale) => expect(rootsAreStale(roots, NOW)).toBe(stale));
});

describe('sources sheet', () => {
  it('rescans every folder without a toast when one was never scanned, and not when all are fresh', async () => {
    open([root('a', null)]);
    await waitFor(() => expect(cmds()).toContain('rescan_source_roots'));
    expect(toasts()).toEqual([]);
    cleanup();
    open([root('a', fresh)]);
    await screen.findByText('a');
    await act(() => new Promise((r) => setTimeout(r, 20)));
    expect(cmds()).not.toContain('rescan_source_roots');
  });

  it('sums the files of every folder in the title, whatever the filter, and filters by label or path', async () => {
    open([root('docs', fresh, 3), root('photos', fresh, 4)]);
    await screen.findByText('docs');
    expect(document.querySelector('.sources-section-title')?.textContent).toContain('7');
    fireEvent.click(screen.getByRole('button', { name: 'Chercher un dossier' }));
    const field = screen.getByLabelText(/Filtrer/);
    fireEvent.change(field, { target: { value: '  PHO ' } });
    expect([...document.querySelectorAll('.sources-root-card strong')].map((e) => e.textContent)).toEqual(['photos']);
    expect(document.querySelector('.sources-section-title')?.textContent).toContain('7');
    fireEvent.change(field, { target: { value: '   ' } });
    expect(document.querySelectorAll('.sources-root-card')).toHaveLength(2);
    fireEvent.change(field, { target: { value: 'rien' } });
    expect(document.querySelector('.sources-empty')).toBeTruthy();
  });

  it('adds the chosen folder and toasts its count; a closed picker adds nothing', async () => {
    open([], { add_source_root: ({ path }) => root('n', fresh, 5, String(path).split('/').pop()) });
    const add = await screen.findByRole('button', { name: 'Ajouter un dossier' });
    fireEvent.click(add);
    await act(() => new Promise((r) => setTimeout(r, 10)));
    expect(cmds()).not.toContain('add_source_root');
    fake.dialog.open = () => Promise.resolve('/home/u/notes');
    fireEvent.click(add);
    await waitFor(() => expect(toasts()).toEqual([['success', expect.stringContaining('notes')]]));
    expect(fake.calls.find((c) => c.cmd === 'add_source_root')?.args).toEqual({ path: '/home/u/notes' });
  });

  it('a cancelled add gives the info toast; an add during another scan waits for it and reloads', async () => {
    const busyAnswers = [false, true, false];
    open([], {
      add_source_root: ({ path }) => {
        if (String(path).endsWith('cancel')) throw 'scan annulé';
        throw 'un scan est déjà en cours';
      },
      is_source_scan_busy: () => busyAnswers.shift() ?? false,
    });
    fake.dialog.open = () => Promise.resolve('/x/cancel');
    fireEvent.click(await screen.findByRole('button', { name: 'Ajouter un dossier' }));
    await waitFor(() => expect(toasts()).toEqual([['info', 'Import annulé.']]));
    fake.dialog.open = () => Promise.resolve('/x/other');
    const lists = () => cmds().filter((c) => c === 'list_source_roots').length;
    const before = lists();
    fireEvent.click(screen.getByRole('button', { name: 'Ajouter un dossier' }));
    await waitFor(() => expect(toasts().at(-1)).toEqual(['error', 'Une analyse de dossier est déjà en cours. Attendez sa fin, ou annulez-la.']));
    // The rescan icon keeps turning while the other scan runs, then the list is reloaded.
    expect(document.querySelector('.sources-scan-row')).toBeTruthy();
    await waitFor(() => expect(busyAnswers).toEqual([]));
    await waitFor(() => expect(lists()).toBe(before + 1), { timeout: 3000 });
  });

  it('shows no empty hint before the first list, and draws the last known list at once on a later visit', async () => {
    let answer: (roots: SourceRoot[]) => void = () => {};
    const slow = () => new Promise<SourceRoot[]>((r) => (answer = r));
    open([], { list_source_roots: slow });
    expect(document.querySelector('.sources-empty')).toBeNull();
    await act(async () => answer([root('docs', fresh)]));
    await screen.findByText('docs');
    cleanup();
    // The second visit: the known cards at once, then the list it asked for replaces them.
    open([], { list_source_roots: slow });
    expect(screen.getByText('docs')).toBeTruthy();
    await act(async () => answer([root('photos', fresh)]));
    await screen.findByText('photos');
    expect(screen.queryByText('docs')).toBeNull();
  });

  it('draws the cards near the view of a long list, keeps its width, and draws others as it scrolls', async () => {
    open(Array.from({ length: 50 }, (_, i) => root(`dossier-${i}`, fresh, 1)));
    await screen.findByText('dossier-0');
    const cards = () => [...document.querySelectorAll('.sources-root-card strong')].map((e) => e.textContent);
    expect(cards().length).toBeLessThan(20);
    const spacers = () => [...document.querySelectorAll<HTMLElement>('.sources-roots-spacer')].map((e) => e.style.width);
    expect(spacers()).toEqual([`${(50 - cards().length) * 230 - 10}px`]);
    expect(document.querySelector('.sources-section-title')?.textContent).toContain('50');
    const list = document.querySelector('.sources-roots-carousel') as HTMLUListElement;
    list.scrollLeft = 46 * 230;
    fireEvent.scroll(list);
    expect(cards()).toContain('dossier-49');
    expect(cards()).not.toContain('dossier-0');
    expect(spacers()[0]).toBe(`${Number(cards()[0]!.slice(8)) * 230 - 10}px`);
  });

  it('reads the progress line from the scan events', async () => {
    open([root('a', fresh)], { is_source_scan_busy: () => false });
    await screen.findByText('a');
    act(() => fake.emit('sources:scan-progress', { root_id: 'a', label: 'a', done: 0, total: 0 }));
    expect(document.querySelector('.sources-scan-progress')?.textContent).toBe('Parcours de a…');
    act(() => fake.emit('sources:scan-progress', { root_id: 'a', label: 'a', done: 1200, total: 3400 }));
    expect(document.querySelector('.sources-scan-progress')?.textContent).toContain('1\u202f200');
    act(() => fake.emit('sources:scan-done', null));
    expect(document.querySelector('.sources-scan-row')).toBeNull();
  });
});

describe('a folder that cannot be rescanned', () => {
  const stats = (id: string, error?: string) => ({ root_id: id, indexed: error ? 0 : 2, skipped: 0, ...(error ? { error } : {}) });
  const notes = () => [...document.querySelectorAll('.sources-root-card')].map((c) => [
    c.querySelector('strong')?.textContent, c.querySelector('.sources-root-card-note')?.textContent ?? null,
  ]);

  it.each([
    ['en', 'dossier introuvable', '“Old-USB-drive” cannot be found (deleted, unplugged or replaced by a link): it was not rescanned.', 'Folder not found: not rescanned.'],
    ['fr', 'dossier introuvable', '« Old-USB-drive » est introuvable (supprimé, débranché ou remplacé par un lien) : il n’a pas été réindexé.', 'Dossier introuvable : non réindexé.'],
    ['en', 'accès dossier non autorisé', '“Old-USB-drive” now lies in a protected location: it was not rescanned.', 'Not rescanned.'],
  ])('"Rescan all" names it in the interface language (%s, %s) and counts the others', async (lang, error, toast, note) => {
    useStore.getState().patchSettings({ ui_lang: lang });
    open([root('docs', fresh), root('usb', fresh, 2, 'Old-USB-drive')], {
      rescan_source_roots: () => [stats('docs'), stats('usb', error)],
    });
    await screen.findByText('docs');
    fireEvent.click(screen.getAllByRole('button', { name: lang === 'en' ? 'Rescan' : 'Réindexer' })[0]!);
    await waitFor(() => expect(toasts()).toHaveLength(2));
    expect(toasts()[0]![0]).toBe('success');
    expect(toasts()[0]![1]).toContain('2');
    expect(toasts()[1]).toEqual(['error', toast]);
    expect(notes()).toEqual([['docs', null], ['Old-USB-drive', note]]);
  });

  it('the rescan when the screen opens tells it on the card alone, and a later scan of it clears it', async () => {
    useStore.getState().patchSettings({ ui_lang: 'en' });
    open([root('docs', null), root('usb', null, 2, 'Old-USB-drive')], {
      rescan_source_roots: () => [stats('docs'), stats('usb', 'dossier introuvable')],
      rescan_source_root: () => stats('usb'),
    });
    await waitFor(() => expect(notes()).toEqual([['docs', null], ['Old-USB-drive', 'Folder not found: not rescanned.']]));
    expect(toasts()).toEqual([]);
    fireEvent.click(screen.getAllByRole('button', { name: 'Rescan this folder' })[1]!);
    await waitFor(() => expect(notes()).toEqual([['docs', null], ['Old-USB-drive', null]]));
  });

  it('a rescan of that folder alone names it too', async () => {
    useStore.getState().patchSettings({ ui_lang: 'en' });
    open([root('usb', fresh, 2, 'Old-USB-drive')], {
      rescan_source_root: () => {
        throw 'dossier introuvable';
      },
    });
    await screen.findByText('Old-USB-drive');
    fireEvent.click(screen.getByRole('button', { name: 'Rescan this folder' }));
    await waitFor(() => expect(toasts()).toEqual([['error', expect.stringContaining('“Old-USB-drive” cannot be found')]]));
    expect(notes()).toEqual([['Old-USB-drive', 'Folder not found: not rescanned.']]);
  });
});

describe('the model of meaning search', () => {
  const withModel = (present: boolean, extra: Record<string, Handler> = {}) =>
    open([root('docs', fresh)], { embedding_model_present: () => present, set_setting: () => null, ...extra });
  const notice = () => document.querySelector('.sources-meaning')?.textContent ?? null;

  it('is said to be waited for only when it is missing and a folder is there', async () => {
    withModel(true);
    await screen.findByText('docs');
    await act(() => new Promise((r) => setTimeout(r, 20)));
    expect(notice()).toBeNull();
    cleanup();
    resetStore();
    open([], { embedding_model_present: () => false });
    await act(() => new Promise((r) => setTimeout(r, 20)));
    expect(notice()).toBeNull();
    cleanup();
    useStore.getState().patchSettings({ ui_lang: 'en' });
    withModel(false);
    await waitFor(() => expect(notice()).toContain('Meaning search is waiting for its model'));
    expect(screen.getByRole('button', { name: 'Download the model' })).toBeTruthy();
  });

  it('offline, its download asks the catalog question, lifts the mode for it, then offers to turn it back on', async () => {
    useStore.getState().patchSettings({ offline_mode: 'true' });
    let finish: () => void = () => {};
    withModel(false, { download_embedding_model: () => new Promise<null>((r) => (finish = () => r(null))) });
    render(<AppDialogs />);
    fireEvent.click(await screen.findByRole('button', { name: 'Télécharger le modèle' }));
    expect(useStore.getState().confirm?.kind).toBe('offlineMeaningDownload');
    fireEvent.click(await screen.findByRole('button', { name: 'Désactiver et télécharger' }));
    await waitFor(() => expect(cmds()).toContain('download_embedding_model'));
    expect(fake.calls.filter((c) => c.cmd === 'set_setting').map((c) => c.args)).toEqual([{ key: 'offline_mode', value: 'false' }]);
    act(() => fake.emit('model:download', { kind: 'embed-model', downloaded: 42, total: 100, done: false, error: null }));
    await waitFor(() => expect(notice()).toBe('Téléchargement du modèle… 42 %'));
    await act(async () => finish());
    await waitFor(() => expect(useStore.getState().confirm?.kind).toBe('reenableOffline'));
    expect(toasts()).toEqual([['success', 'La recherche par le sens est prête.']]);
    expect(notice()).toBeNull();
  });

  it('online, it downloads at once; a failure leaves the offer', async () => {
    withModel(false, {
      download_embedding_model: () => {
        throw 'échec réseau';
      },
    });
    fireEvent.click(await screen.findByRole('button', { name: 'Télécharger le modèle' }));
    await waitFor(() => expect(toasts()).toEqual([['error', 'échec réseau']]));
    expect(useStore.getState().confirm).toBeNull();
    expect(screen.getByRole('button', { name: 'Télécharger le modèle' })).toBeTruthy();
  });
});
