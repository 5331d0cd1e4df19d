// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useStore } from '../../store';
import { createFakeBridge, installFakeBridge, type FakeBridge } from '../../test/fakeBridge';
import { resetStore } from '../../test/resetStore';
import type { SourceHit } from '../../types';
import { SearchPopup } from './SearchPopup';

const hit = (kind: string, id: number, extra: Partial<SourceHit> = {}): SourceHit => ({
  kind, id: String(id), conversation_id: kind === 'message' ? `c${id}` : null, project_id: null, title: `${kind} ${id}`, snippet: `extrait ${id}`,
  ...(kind === 'file' ? { path: `/docs/${id}.txt` } : {}), ...extra,
});
const files = (n: number, from = 0) => Array.from({ length: n }, (_, i) => hit('file', from + i));

let fake: FakeBridge;
const searches = () => fake.calls.filter((c) => c.cmd === 'search_sources').map((c) => c.args);
const onClose = vi.fn();
const onOpen = vi.fn();

function popup(open = true) {
  return <SearchPopup open={open} projectId="p1" onClose={onClose} onOpenConversation={onOpen} />;
}
const type = (text: string) => fireEvent.change(screen.getByLabelText('Texte à rechercher'), { target: { value: text } });
const settle = (ms = 0) => act(() => vi.advanceTimersByTimeAsync(ms));
const titles = () => [...document.querySelectorAll('.sources-hit:not(.is-pinned) strong')].map((e) => e.textContent);

beforeEach(() => {
  resetStore();
  vi.useFakeTimers();
  onClose.mockReset();
  onOpen.mockReset();
  fake = installFakeBridge(createFakeBridge({
    search_sources: ({ query, offset }) => ({ hits: [hit('message', 1), hit('file', 2)].map((h) => ({ ...h, title: `${query} ${h.id} @${offset}` })), total: 2 }),
    reveal_source_file: () => null,
  }));
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  delete window.__QUOREL__;
});

describe('search popup', () => {
  it('sends nothing for one character and one request 220 ms after quick typing', async () => {
    render(popup());
    type('a');
    await settle(500);
    expect(searches()).toEqual([]);
    type('no');
    await settle(100);
    type('not');
    await settle(100);
    type('notes');
    await settle(219);
    expect(searches()).toEqual([]);
    await settle(1);
    expect(searches()).toEqual([{ query: 'notes', limit: 24, offset: 0, scope: 'all', projectId: 'p1' }]);
    await settle();
    expect(titles()).toEqual(['notes 1 @0', 'Fichier - notes 2 @0']);
    expect(screen.getByText('2 résultats')).toBeTruthy();
  });

  it('never shows the answer to an older text', async () => {
    let first: (v: unknown) => void = () => {};
    fake.handlers.search_sources = ({ query }) =>
      query === 'old' ? new Promise((r) => (first = r)) : { hits: [hit('file', 9, { title: 'new' })], total: 1 };
    render(popup());
    type('old');
    await settle(220);
    type('new');
    await settle(220);
    first({ hits: [hit('file', 1, { title: 'old' })], total: 1 });
    await settle();
    expect(titles()).toEqual(['Fichier - new']);
    expect(screen.getByText('1 résultat')).toBeTruthy();
  });

  it('searches again from offset 0 when the scope changes, and keeps the scope across openings', async () => {
    const { rerender } = render(popup());
    type('notes');
    await settle(220);
    fireEvent.click(screen.getByRole('tab', { name: 'Fichiers' }));
    await settle(220);
    expect(searches().map((a) => [a.scope, a.offset])).toEqual([['all', 0], ['files', 0]]);
    rerender(popup(false));
    rerender(popup(true));
    expect((screen.getByLabelText('Texte à rechercher') as HTMLInputElement).value).toBe('');
    expect(screen.getByRole('tab', { name: 'Fichiers' }).getAttribute('aria-selected')).toBe('true');
    expect(useStore.getState().searchScope).toBe('files');
  });

  it('shows another text\'s or filter\'s results from the top, and keeps the place while more load', async () => {
    fake.handlers.search_sources = ({ offset }) => ({ hits: files(24, offset as number), total: 60 });
    render(popup());
    const body = document.querySelector('.search-popup-body')!;
    type('notes');
    await settle(220);
    body.scrollTop = 400;
    fireEvent.click(screen.getByRole('button', { name: 'Voir plus (36 restant(s))' }));
    await settle();
    expect(body.scrollTop).toBe(400);
    type('notes 2');
    expect(body.scrollTop).toBe(0);
    body.scrollTop = 400;
    fireEvent.click(screen.getByRole('tab', { name: 'Fichiers' }));
    expect(body.scrollTop).toBe(0);
  });

  it('lists a pinned hit only in its section and lowers the count by one', async () => {
    useStore.setState({ pinnedHits: [hit('file', 2)] });
    render(popup());
    type('notes');
    await settle(220);
    await settle();
    expect(titles()).toEqual(['notes 1 @0']);
    expect(screen.getByText('1 résultat')).toBeTruthy();
    expect(screen.getByText('Pour la prochaine réponse')).toBeTruthy();
  });

  it('offers more results for 24 file hits, and merges a further page without repeats', async () => {
    fake.handlers.search_sources = ({ offset }) =>
      offset === 0 ? { hits: files(24), total: 30 } : { hits: [...files(2, 22), ...files(4, 24)], total: 30 };
    render(popup());
    fireEvent.click(screen.getByRole('tab', { name: 'Fichiers' }));
    type('notes');
    await settle(220);
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Voir plus (6 restant(s))' }));
    await settle();
    expect(titles()).toHaveLength(28);
    expect(searches()[1]).toMatchObject({ offset: 24, scope: 'files' });
    expect(screen.queryByText(/Voir plus/)).toBeNull();
  });

  it('withdraws more results on a first-page failure and shows the error as received', async () => {
    fake.handlers.search_sources = () => {
      throw 'index indisponible';
    };
    render(popup());
    type('notes');
    await settle(220);
    await settle();
    expect(document.querySelector('.sources-empty')?.textContent).toBe('index indisponible');
    expect(titles()).toEqual([]);
  });

  it('pins with Use, views a conversation, reveals a file, and refuses a fourth pin', async () => {
    render(popup());
    type('notes');
    await settle(220);
    await settle();
    const [messageHit, fileHit] = [...document.querySelectorAll('.sources-hit')] as HTMLElement[];
    expect([...fileHit.querySelectorAll('button')].map((b) => b.textContent)).toEqual(['Ouvrir', 'Utiliser']);
    fireEvent.click(fileHit.querySelector('button:nth-child(1)')!);
    await settle();
    expect(fake.calls.find((c) => c.cmd === 'reveal_source_file')?.args).toEqual({ path: '/docs/2.txt' });
    fireEvent.click([...messageHit.querySelectorAll('button')].find((b) => b.textContent === 'Utiliser')!);
    expect(useStore.getState().pinnedHits.map((h) => h.id)).toEqual(['1']);
    expect(titles()).toEqual(['Fichier - notes 2 @0']);
    useStore.setState({ pinnedHits: [hit('file', 7), hit('file', 8), hit('file', 9)] });
    await settle();
    fireEvent.click(screen.getAllByRole('button', { name: 'Utiliser' })[0]);
    expect(useStore.getState().toasts.map((t) => t.message)).toEqual(['Maximum 3 extraits épinglés.']);
    fireEvent.click(screen.getAllByRole('button', { name: 'Voir' }).at(-1)!);
    expect(onOpen).toHaveBeenCalledWith('c1');
    expect(onClose).toHaveBeenCalled();
  });

  it('closes on Escape', () => {
    render(popup());
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe('search popup count', () => {
  const section = () => document.querySelectorAll('.search-popup-section h3')[0]?.textContent ?? null;
  const empty = () => document.querySelector('.sources-empty')?.textContent ?? null;

  it('counts what it lists when the answer\'s total leaves a kind out, and says it searches until the first answer', async () => {
    // The total counts the files only; the conversation hit is listed too.
    fake.handlers.search_sources = () => ({ hits: [hit('conversation', 7), hit('file', 1), hit('file', 2)], total: 2 });
    render(popup());
    type('budget');
    for (const wait of [0, 100, 119]) {
      await settle(wait); // 0, 100 and 219 ms after the typing
      expect([section(), empty()]).toEqual(['Recherche…', null]);
    }
    await settle(1);
    await settle();
    expect(document.querySelectorAll('.sources-hit:not(.is-pinned)')).toHaveLength(3);
    expect([section(), empty()]).toEqual(['3 résultats', null]);
  });
  it('keeps one count while paging, the number of rows the pages list, titles and memories included', async () => {
    const messages = (n: number, from = 0) => Array.from({ length: n }, (_, i) => hit('message', 100 + from + i));
    // 30 files and 30 messages in the total; two titles and a memory on the first page only.
    fake.handlers.search_sources = ({ offset }) =>
      offset === 0
        ? { hits: [...files(24), ...messages(24), hit('conversation', 500), hit('conversation', 501), hit('memory', 502)], total: 60 }
        : { hits: [...files(6, 24), ...messages(6, 24)], total: 60 };
    render(popup());
    type('budget');
    await settle(220);
    await settle();
    expect(section()).toBe('63 résultats');
    fireEvent.click(screen.getByRole('button', { name: 'Voir plus (12 restant(s))' }));
    await settle();
    expect(document.querySelectorAll('.sources-hit:not(.is-pinned)')).toHaveLength(63);
    expect(section()).toBe('63 résultats');
    expect(screen.queryByText(/Voir plus/)).toBeNull();
  });

  it('offers no further page once the pages list every counted match', async () => {
    fake.handlers.search_sources = () => ({ hits: files(24), total: 24 });
    render(popup());
    fireEvent.click(screen.getByRole('tab', { name: 'Fichiers' }));
    type('notes');
    await settle(220);
    await settle();
    expect(section()).toBe('24 résultats');
    expect(screen.queryByText(/Voir plus/)).toBeNull();
  });
});

describe('the store’s words in an English interface', () => {
  afterEach(() => useStore.getState().patchSettings({ ui_lang: 'fr' }));
  const STORE_HITS = [
    hit('message', 1, { title: 'Vacances (Vous)', snippet: 'billets de train' }),
    hit('message', 2, { title: 'Vacances (Assistant)', snippet: 'Voici les horaires' }),
    hit('message', 3, { title: 'Notes (Système)' }),
    hit('conversation', 4, { title: 'Mes réunions (Vous)', snippet: 'Discussion' }),
    hit('memory', 5, { title: 'Mémoire - Maison', snippet: 'Mémoire - le jardin' }),
    hit('file', 6, { title: 'plan.png', snippet: 'Image - recherche par nom de fichier' }),
  ];
  const shownHits = () => [...document.querySelectorAll('.sources-hit:not(.is-pinned)')].map((e) =>
    [e.querySelector('strong')?.textContent, e.querySelector('p')?.textContent ?? null]);

  it.each([
    ['en', 'Search text', [
      ['Vacances (You)', 'billets de train'], ['Vacances (Assistant)', 'Voici les horaires'], ['Notes (System)', 'extrait 3'],
      ['Mes réunions (Vous)', 'Conversation'], ['Memory - Maison', 'Mémoire - le jardin'], ['File - plan.png', 'Image - search by file name'],
    ]],
    ['fr', 'Texte à rechercher', STORE_HITS.map((h) => [h.kind === 'file' ? `Fichier - ${h.title}` : h.title, h.snippet])],
  ])('%s', async (lang, inputLabel, want) => {
    useStore.getState().patchSettings({ ui_lang: lang });
    fake.handlers.search_sources = () => ({ hits: STORE_HITS, total: STORE_HITS.length });
    render(popup());
    fireEvent.change(screen.getByLabelText(inputLabel as string), { target: { value: 'vacances' } });
    await settle(300);
    expect(shownHits()).toEqual(want);
  });
});
