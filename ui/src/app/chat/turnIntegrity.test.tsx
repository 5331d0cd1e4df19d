// @vitest-environment jsdom
// A turn keeps to its conversation and to its own moment: the user opens another conversation,
// stops and sends again, switches the model or loses the server while the page works.
import { cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useStore } from '../../store';
import { CONVERSATION, MODEL, STOPPED } from '../../test/bootFixtures';
import { bootChat, calls, chat, deferred, READY, resetChat, thread, toasts, typeAndSend } from '../../test/chatHarness';
import type { Handler } from '../../test/fakeBridge';
import type { ChatMessageInput, Message } from '../../types';
import { factoryReset } from '../settings/factoryReset';
import { ENGINE_END_WAIT_MS } from './engine';
import { turn } from './turnState';

vi.mock('../sound', () => ({ playDoneSound: vi.fn() }));

const B = { ...CONVERSATION, id: 'c2', title: 'Musées' };
const msg = (id: string, conversation: string, role: Message['role'], content: string, at: string): Message =>
  ({ id, conversation_id: conversation, role, content, created_at: `2025-12-01T00:00:${at}+00:00` });
const A_THREAD = [msg('ua', 'c1', 'user', 'Bonjour A', '01'), msg('aa', 'c1', 'assistant', 'Réponse A.', '02')];
const B_THREAD = [msg('ub', 'c2', 'user', 'Question B', '03'), msg('ab', 'c2', 'assistant', 'Réponse B.', '04')];
const withoutSystem = (args: Record<string, unknown>) =>
  (args.messages as ChatMessageInput[]).filter((m) => m.role !== 'system').map((m) => [m.role, m.content]);
const systemOf = (args: Record<string, unknown>) => (args.messages as ChatMessageInput[])[0].content;
/** Two of these fill more than 90% of the smallest context (8192 estimated tokens). */
const LONG = (c: string) => c.repeat(12_000);
const tick = () => new Promise((r) => setTimeout(r, 30));

const twoConversations = (extra: Record<string, Handler> = {}) => {
  chat.stored = [...A_THREAD, ...B_THREAD];
  return bootChat({ list_conversations: () => [CONVERSATION, B], ...extra });
};

async function openConversation(title: string, id: string) {
  fireEvent.click(screen.getByText(title).closest('button') as HTMLElement);
  await waitFor(() => expect(useStore.getState().activeId).toBe(id));
}

async function webSearchOn() {
  fireEvent.click(screen.getByLabelText('Recherche web en pause'));
  await waitFor(() => expect(useStore.getState().settings.web_search_active).toBe('true'));
}

beforeEach(resetChat);
afterEach(() => {
  cleanup();
  delete window.__QUOREL__;
});

describe('a turn belongs to the conversation it started in', () => {
  it('a send whose web search is awaited while the user opens another conversation sends and shows its own thread', async () => {
    const search = deferred();
    await twoConversations({ search_web: () => search.pending });
    await waitFor(() => expect(thread()).toHaveLength(2));
    await webSearchOn();
    typeAndSend('cherche les horaires du musée');
    await waitFor(() => expect(calls('search_web')).toHaveLength(1));
    await openConversation('Musées', 'c2');
    await waitFor(() => expect(thread()).toEqual([['user', 'Question B'], ['assistant', 'Réponse B.']]));
    search.resolve([]);
    await waitFor(() => expect(calls('chat_stream')).toHaveLength(1));
    const sent = calls('chat_stream')[0];
    expect(sent.conversationId).toBe('c1');
    expect(withoutSystem(sent)).toEqual([['user', 'Bonjour A'], ['assistant', 'Réponse A.'], ['user', 'cherche les horaires du musée']]);
    chat.fake.emit('chat:start', { conversation_id: 'c1', message_id: 'a1', content: '' });
    chat.fake.emit('chat:token', { conversation_id: 'c1', message_id: 'a1', token: 'Le musée ouvre à 10 h.' });
    chat.fake.emit('chat:done', { conversation_id: 'c1', message_id: 'a1', content: 'Le musée ouvre à 10 h.', truncated: false, cancelled: false });
    expect(thread()).toEqual([['user', 'Question B'], ['assistant', 'Réponse B.']]);
    expect(useStore.getState().unread).toEqual(['c1']);
    await openConversation('Salut', 'c1');
    await waitFor(() => expect(thread().at(-1)).toEqual(['assistant', 'Le musée ouvre à 10 h.']));
  });

  it('reopening the conversation of a running send shows its placeholder again', async () => {
    const search = deferred();
    await twoConversations({ search_web: () => search.pending });
    await webSearchOn();
    typeAndSend('cherche les horaires du musée');
    await waitFor(() => expect(calls('search_web')).toHaveLength(1));
    await openConversation('Musées', 'c2');
    await openConversation('Salut', 'c1');
    await waitFor(() => expect(thread()).toHaveLength(4));
    expect(thread().slice(2)).toEqual([['user', 'cherche les horaires du musée'], ['assistant', '']]);
    expect(useStore.getState().streamingMessageId).toBe('__pending__c1');
  });

  it('a regenerate whose deletion is awaited while the user opens another conversation leaves that thread alone', async () => {
    const deletion = deferred();
    await twoConversations({
      delete_message: ({ id }) => {
        chat.stored = chat.stored.filter((m) => m.id !== id);
        return deletion.pending;
      },
    });
    await waitFor(() => expect(thread()).toHaveLength(2));
    fireEvent.click(screen.getByLabelText('Régénérer la réponse'));
    await waitFor(() => expect(calls('delete_message')).toEqual([{ id: 'aa' }]));
    await openConversation('Musées', 'c2');
    deletion.resolve(null);
    await waitFor(() => expect(calls('chat_stream')).toHaveLength(1));
    expect(calls('chat_stream')[0].conversationId).toBe('c1');
    expect(withoutSystem(calls('chat_stream')[0])).toEqual([['user', 'Bonjour A']]);
    expect(thread()).toEqual([['user', 'Question B'], ['assistant', 'Réponse B.']]);
  });

  it('a continuation waiting for its compaction while the user opens another conversation continues its own reply', async () => {
    const compaction = deferred();
    chat.stored = [
      msg('u0', 'c1', 'user', LONG('a'), '01'), msg('a0', 'c1', 'assistant', LONG('b') + '.', '02'),
      msg('u1', 'c1', 'user', 'Raconte', '03'), msg('a1', 'c1', 'assistant', 'Il était une fois', '04'), ...B_THREAD,
    ];
    await bootChat({ list_conversations: () => [CONVERSATION, B], get_settings: () => ({ ui_lang: 'fr', context_size: '8192' }), compact_chat: () => compaction.pending });
    chat.fake.emit('chat:done', { conversation_id: 'c1', message_id: 'a1', content: 'Il était une fois', truncated: true, cancelled: false });
    await waitFor(() => expect(calls('compact_chat')).toHaveLength(1));
    await openConversation('Musées', 'c2');
    compaction.reject('compactage impossible');
    await waitFor(() => expect(calls('chat_stream')).toHaveLength(1));
    const sent = calls('chat_stream')[0];
    expect(sent).toMatchObject({ conversationId: 'c1', continueMessageId: 'a1' });
    expect(withoutSystem(sent).at(-1)).toEqual(['assistant', 'Il était une fois']);
  });
});

describe('Stop, then send again', () => {
  it('a stopped send that fails late leaves the newer send, its placeholder and the composer alone', async () => {
    const firstLookup = deferred();
    await bootChat({
      search_sources: () => (calls('search_sources').length === 1 ? firstLookup.pending : { hits: [] }),
      chat_stream: () => deferred().pending,
    });
    typeAndSend('Que dit le fichier rapport.pdf ?');
    await waitFor(() => expect(calls('search_sources')).toHaveLength(1));
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(useStore.getState().streaming).toBe(false);
    typeAndSend('Et le fichier budget.xlsx ?');
    await waitFor(() => expect(calls('chat_stream')).toHaveLength(1));
    firstLookup.resolve({ hits: [] });
    await tick();
    const s = useStore.getState();
    expect(s.streaming).toBe(true);
    expect(s.streamingMessageId).toBe('__pending__c1');
    expect(thread()).toEqual([['user', 'Et le fichier budget.xlsx ?'], ['assistant', '']]);
    expect(s.draft).toBe('');
    expect(calls('add_user_message')).toHaveLength(1);
    expect(toasts()).toEqual([]);
  });

  it('Stop during the file lookup alone gives the composer its text back, stores nothing and says nothing', async () => {
    const lookup = deferred();
    await bootChat({ search_sources: () => lookup.pending });
    typeAndSend('Que dit le fichier rapport.pdf ?');
    await waitFor(() => expect(calls('search_sources')).toHaveLength(1));
    fireEvent.keyDown(window, { key: 'Escape' });
    lookup.resolve({ hits: [] });
    await waitFor(() => expect(useStore.getState().draft).toBe('Que dit le fichier rapport.pdf ?'));
    expect(thread()).toEqual([]);
    expect(calls('add_user_message')).toEqual([]);
    expect(toasts()).toEqual([]);
  });

  it('a send cut short by a factory reset gives nothing back to the fresh composer', async () => {
    const lookup = deferred();
    await bootChat({ search_sources: () => lookup.pending, factory_reset: () => null });
    typeAndSend('Que dit le fichier rapport.pdf ?');
    await waitFor(() => expect(calls('search_sources')).toHaveLength(1));
    await factoryReset();
    lookup.resolve({ hits: [] });
    await tick();
    expect(useStore.getState().draft).toBe('');
    expect(calls('add_user_message')).toEqual([]);
  });

  it('the next send waits for the engine to end the stopped reply instead of being refused', async () => {
    // The engine holds one reply at a time; Stop ends it a moment later, with its "chat:done".
    let running: { resolve(v: unknown): void } | null = null;
    await bootChat({
      chat_stream: () => {
        if (running) throw 'une réponse est déjà en cours';
        const call = deferred();
        running = call;
        return call.pending;
      },
      stop_generation: () => {
        setTimeout(() => {
          chat.fake.emit('chat:done', { conversation_id: 'c1', message_id: 'a1', content: 'Début...', truncated: false, cancelled: true });
          const ended = running;
          running = null;
          ended?.resolve('a1');
        }, 100);
        return null;
      },
    });
    typeAndSend('Long texte');
    await waitFor(() => expect(calls('chat_stream')).toHaveLength(1));
    chat.fake.emit('chat:start', { conversation_id: 'c1', message_id: 'a1', content: '' });
    chat.fake.emit('chat:token', { conversation_id: 'c1', message_id: 'a1', token: 'Début' });
    fireEvent.keyDown(window, { key: 'Escape' });
    typeAndSend('Encore');
    await waitFor(() => expect(calls('chat_stream')).toHaveLength(2));
    await tick();
    expect(running).not.toBeNull();
    expect(toasts()).toEqual([]);
    expect(useStore.getState().streaming).toBe(true);
  });
  it('an engine that never ends the stopped reply holds the next send a few seconds, and its refusal reads as a sentence', async () => {
    await bootChat({
      chat_stream: () => {
        if (calls('chat_stream').length > 1) throw 'une réponse est déjà en cours';
        return deferred().pending;
      },
    });
    typeAndSend('Long texte');
    await waitFor(() => expect(calls('chat_stream')).toHaveLength(1));
    fireEvent.keyDown(window, { key: 'Escape' });
    typeAndSend('Encore');
    await tick();
    expect(calls('add_user_message')).toHaveLength(1);
    await waitFor(() => expect(calls('chat_stream')).toHaveLength(2), { timeout: ENGINE_END_WAIT_MS + 5000 });
    await waitFor(() => expect(toasts()).toEqual(['La réponse précédente se termine encore. Réessayez dans un instant.']));
    expect(useStore.getState().streaming).toBe(false);
  }, ENGINE_END_WAIT_MS + 10_000);
});

describe('compaction the page starts by itself', () => {
  const fullThread = () => [
    msg('u0', 'c1', 'user', LONG('a'), '01'), msg('a0', 'c1', 'assistant', LONG('b') + '.', '02'),
    msg('u1', 'c1', 'user', LONG('c'), '03'), msg('a1', 'c1', 'assistant', LONG('d') + '.', '04'),
  ];
  const failingServer = {
    runtime_status: () => STOPPED,
    runtime_start: () => {
      throw 'timeout en attendant le serveur';
    },
  };

  it('an automatic compaction whose model load fails shows nothing and is tried once for the same thread', async () => {
    chat.stored = fullThread();
    await bootChat({ ...failingServer, get_settings: () => ({ ui_lang: 'fr', context_size: '8192' }) });
    await waitFor(() => expect(calls('runtime_start')).toHaveLength(2));
    const afterBoot = toasts().length; // the start-up load tells its own failure
    const box = screen.getByPlaceholderText('Demandez ce que vous voulez');
    for (const draft of ['a', 'ab', 'abc', '']) {
      fireEvent.change(box, { target: { value: draft } });
      await tick();
    }
    expect(calls('runtime_start')).toHaveLength(2);
    expect(toasts()).toHaveLength(afterBoot);
    expect(afterBoot).toBe(1);
    expect(useStore.getState().error).toBeNull();
  });

  it('a manual compaction whose model load fails shows exactly one toast', async () => {
    chat.stored = [...A_THREAD];
    await bootChat(failingServer);
    await waitFor(() => expect(thread()).toHaveLength(2));
    const before = toasts().length;
    fireEvent.click(screen.getByLabelText('Compacter'));
    await waitFor(() => expect(useStore.getState().compacting).toBe(false));
    await waitFor(() => expect(calls('runtime_start')).toHaveLength(2));
    await tick();
    expect(toasts().slice(before)).toEqual(['Le modèle met trop longtemps à charger. Réessayez, ou choisissez un modèle plus léger.']);
  });

  it('a compaction left pending for one conversation never compacts the next one opened', async () => {
    await twoConversations({ compact_chat: () => msg('s1', 'c2', 'summary', 'Résumé', '05') });
    await waitFor(() => expect(thread()).toHaveLength(2));
    turn.pendingCompaction = 'c1';
    await openConversation('Musées', 'c2');
    await waitFor(() => expect(thread()).toHaveLength(2));
    await tick();
    expect(calls('compact_chat')).toEqual([]);
    expect(turn.pendingCompaction).toBeNull();
  });
});

describe('the model and the server as the turn finds them', () => {
  const image = (path: string) => ({ name: path.split('/').pop(), mime: 'image/png', path, data_url: 'data:image/png;base64,AAAA' });

  it('an image refused before the projector arrived is accepted once the model reads images', async () => {
    let projector = false;
    await bootChat({ model_has_vision: () => projector, ingest_image: ({ path }) => image(path as string) });
    chat.fake.dropFiles({ type: 'drop', paths: ['/tmp/photo.png'], position: { x: 0, y: 0 } });
    await waitFor(() => expect(toasts()).toEqual(['Vision en cours de préparation. Rechargez le modèle, puis réessayez.']));
    projector = true;
    chat.fake.dropFiles({ type: 'drop', paths: ['/tmp/photo-2.png'], position: { x: 0, y: 0 } });
    await waitFor(() => expect(useStore.getState().attachments.map((a) => a.name)).toEqual(['photo-2.png']));
  });

  it('the vision flag is asked again when the server becomes ready', async () => {
    const start = deferred();
    let ready = false;
    await bootChat({
      runtime_status: () => (ready ? READY : STOPPED),
      runtime_start: () => start.pending,
      model_has_vision: () => ready,
      ingest_image: ({ path }) => image(path as string),
    }, { untilModelLoaded: false });
    await waitFor(() => expect(calls('runtime_start')).toHaveLength(1));
    const asked = calls('model_has_vision').length;
    ready = true;
    start.resolve(READY);
    await waitFor(() => expect(calls('model_has_vision').length).toBe(asked + 1));
    await tick();
    chat.fake.dropFiles({ type: 'drop', paths: ['/tmp/photo.png'], position: { x: 0, y: 0 } });
    await waitFor(() => expect(useStore.getState().attachments).toHaveLength(1));
    expect(calls('model_has_vision')).toHaveLength(asked + 1);
  });

  it('choosing a model in the composer moves the conversation to it, and the next send keeps it', async () => {
    const BIG = { ...MODEL, id: 'm2', name: 'Grand modèle', path: '/models/big.gguf' };
    let running = MODEL.path;
    let own = CONVERSATION.model_path;
    await bootChat({
      set_conversation_model: ({ modelPath }) => {
        own = modelPath as string;
        return null;
      },
      get_conversation: () => ({ ...CONVERSATION, model_path: own }),
      list_local_models: () => [MODEL, BIG],
      runtime_status: () => ({ ...READY, model_path: running }),
      runtime_start: ({ modelPath }) => {
        running = modelPath as string;
        return { ...READY, model_path: running };
      },
    });
    fireEvent.click(screen.getByLabelText('Modèle : Petit modèle. Choisir un modèle.'));
    fireEvent.click(screen.getByRole('menuitemradio', { name: 'Grand modèle' }));
    await waitFor(() => expect(calls('set_conversation_model')).toEqual([{ id: 'c1', modelPath: BIG.path }]));
    await waitFor(() => expect(screen.getByLabelText('Modèle : Grand modèle. Choisir un modèle.')).toBeTruthy());
    await waitFor(() => expect(useStore.getState().loadingModel).toBe(false));
    const starts = calls('runtime_start').length;
    typeAndSend('Bonjour');
    await waitFor(() => expect(calls('chat_stream')).toHaveLength(1));
    expect(calls('runtime_start')).toHaveLength(starts);
    expect(running).toBe(BIG.path);
  });

  it('a turn that fails because the server is gone shows the server as stopped', async () => {
    let alive = true;
    const stream = deferred();
    await bootChat({ runtime_status: () => (alive ? READY : STOPPED), chat_stream: () => stream.pending });
    typeAndSend('Bonjour');
    await waitFor(() => expect(calls('chat_stream')).toHaveLength(1));
    expect(useStore.getState().runtime?.ready).toBe(true);
    alive = false;
    chat.fake.emit('chat:start', { conversation_id: 'c1', message_id: 'a1', content: '' });
    chat.fake.emit('chat:error', { conversation_id: 'c1', message_id: 'a1', error: 'le moteur ne répond plus. Relancez une réponse.' });
    stream.reject('le moteur ne répond plus. Relancez une réponse.');
    await waitFor(() => expect(useStore.getState().runtime?.ready).toBe(false));
    expect(toasts()).toEqual(['Le moteur local s’est arrêté. Relancez une réponse.']);
  });

  // A results page with no result, or one that is not a results page at all: both answer no hit.
  const nothingFound = [
    ['fr', 'La recherche web n’a rien trouvé à lire : la réponse part sans sources web.'],
    ['en', 'The web search found nothing to read: the reply goes on without web sources.'],
  ] as const;
  it.each(nothingFound)('a web search that finds nothing says so, and the model hears it has no web (%s)', async (lang, told) => {
    await bootChat({ get_settings: () => ({ ui_lang: lang }), search_web: () => [] });
    useStore.getState().patchSettings({ web_search_active: 'true' });
    const box = screen.getByPlaceholderText(lang === 'fr' ? 'Demandez ce que vous voulez' : 'Ask anything');
    fireEvent.change(box, { target: { value: 'cherche les horaires du musée' } });
    fireEvent.keyDown(box, { key: 'Enter' });
    await waitFor(() => expect(calls('chat_stream')).toHaveLength(1));
    expect(systemOf(calls('chat_stream')[0])).toContain('Recherche web : DÉSACTIVÉE pour ce message.');
    expect(toasts()).toEqual([told]);
  });

  it('a failed web search is told once, and the model hears that it has no web for this message', async () => {
    await bootChat({ search_web: () => { throw 'recherche web indisponible (503 Service Unavailable)'; } });
    await webSearchOn();
    typeAndSend('cherche les horaires du musée');
    await waitFor(() => expect(calls('chat_stream')).toHaveLength(1));
    const system = systemOf(calls('chat_stream')[0]);
    expect(system).toContain('Recherche web : DÉSACTIVÉE pour ce message.');
    expect(system).not.toContain('Recherche web : ACTIVÉE');
    expect(toasts()).toEqual(['La recherche web a échoué (503 Service Unavailable) : la réponse part sans sources web.']);
  });
});
