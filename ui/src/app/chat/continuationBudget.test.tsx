// @vitest-environment jsdom
// The page's own continuations as they run: they follow the engine's verdict, share one reply's
// budget of continuation requests with the engine, Stop reaches a compaction that holds the
// composer, and a continuation after the server's death loads the model and never loses the reply.
import { cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useStore } from '../../store';
import { CONVERSATION, MODEL } from '../../test/bootFixtures';
import { bootChat, calls, chat, deferred, READY, resetChat, thread, toasts, typeAndSend } from '../../test/chatHarness';
import type { ChatMessageInput, Message } from '../../types';

vi.mock('../sound', () => ({ playDoneSound: vi.fn() }));

const id = { conversation_id: CONVERSATION.id, message_id: 'a1' };
const start = () => chat.fake.emit('chat:start', { ...id, content: '' });
const done = (content: string, truncated: boolean) => chat.fake.emit('chat:done', { ...id, content, truncated, cancelled: false, unfinished: truncated });
const settle = () => new Promise((r) => setTimeout(r, 30));
const LONG = (c: string) => c.repeat(12_000);
const roles = (args: Record<string, unknown>) => (args.messages as ChatMessageInput[]).filter((m) => m.role !== 'system').map((m) => [m.role, m.content]);

beforeEach(resetChat);
afterEach(() => {
  cleanup();
  delete window.__QUOREL__;
});

describe('the page continues what the engine reports unfinished', () => {
  it.each([
    'Voilà, tout est prêt. Bonne journée',
    '… Bonne journée',
    '- 东京是日本的首都。',
    'Pour un bloc de code, entourez-le de ``` (trois accents graves).',
  ])('%j, reported finished, gets no second call', async (content) => {
    await bootChat();
    typeAndSend('Une question');
    await waitFor(() => expect(calls('chat_stream')).toHaveLength(1));
    start();
    done(content, false);
    await settle();
    expect(calls('chat_stream')).toHaveLength(1);
    expect(useStore.getState().work.phase).toBe('idle');
  });

  it.each([
    [{ used: 4000, total: 8192 }, 2],
    [{ used: 8192, total: 8192 }, 1],
  ])('a reply reported unfinished with the context at %j is continued by the page: %i calls', async (usage, calls_made) => {
    await bootChat();
    typeAndSend('Une question');
    await waitFor(() => expect(calls('chat_stream')).toHaveLength(1));
    start();
    chat.fake.emit('chat:done', { ...id, content: 'Les sommes sont 12, 15...', truncated: true, cancelled: false, unfinished: true, usage });
    await settle();
    await waitFor(() => expect(calls('chat_stream')).toHaveLength(calls_made));
    if (calls_made === 1) {
      expect(useStore.getState().work.phase).toBe('idle');
      expect(screen.getByLabelText('Continuer la réponse')).toBeTruthy();
    }
  });

  it('a resumed reply has its 8 continuation requests from the engine, and the page adds none', async () => {
    chat.stored = [
      { id: 'u1', conversation_id: CONVERSATION.id, role: 'user', content: 'Raconte', created_at: '2026-01-01T00:00:01+00:00' },
      { id: 'a1', conversation_id: CONVERSATION.id, role: 'assistant', content: 'Il était une fois...', created_at: '2026-01-01T00:00:02+00:00', unfinished: true },
    ];
    await bootChat();
    fireEvent.click(await screen.findByLabelText('Continuer la réponse'));
    await waitFor(() => expect(calls('chat_stream')).toHaveLength(1));
    expect(calls('chat_stream')[0].continuationBudget).toBeUndefined();
    start();
    done('Il était une fois un roi...', true);
    await settle();
    expect(calls('chat_stream')).toHaveLength(1);
    expect(screen.getByLabelText('Continuer la réponse')).toBeTruthy();
  });
});

describe('Stop and a compaction', () => {
  it('a compaction outside a turn offers Stop, which stops the engine; nothing is said and it is not asked again', async () => {
    const compaction = deferred<Message>();
    await bootChat({ get_settings: () => ({ ui_lang: 'fr', context_size: '8192' }), compact_chat: () => compaction.pending });
    typeAndSend(LONG('a'));
    await waitFor(() => expect(calls('chat_stream')).toHaveLength(1));
    chat.fake.emit('chat:start', { ...id, message_id: 'r1', content: '' });
    chat.fake.emit('chat:done', { ...id, message_id: 'r1', content: LONG('b') + '.', truncated: false, cancelled: false });
    await waitFor(() => expect(calls('compact_chat')).toHaveLength(1));
    const stop = await screen.findByLabelText('Arrêter');
    expect((stop as HTMLButtonElement).disabled).toBe(false);
    fireEvent.click(stop);
    await waitFor(() => expect(calls('stop_generation')).toHaveLength(1));
    compaction.reject('compactage annulé');
    await waitFor(() => expect(useStore.getState().work.phase).toBe('idle'));
    await settle();
    expect(toasts()).toEqual([]);
    expect(calls('compact_chat')).toHaveLength(1);
    expect(screen.queryByLabelText('Arrêter')).toBeNull();
  });
});

describe('Stop while a turn compacts', () => {
  it('Stop during the compaction a continuation asked for stops the engine, and nothing is continued', async () => {
    const compaction = deferred<Message>();
    chat.stored = [
      { id: 'u0', conversation_id: CONVERSATION.id, role: 'user', content: LONG('a'), created_at: '2026-01-01T00:00:01+00:00' },
      { id: 'a0', conversation_id: CONVERSATION.id, role: 'assistant', content: LONG('b') + '.', created_at: '2026-01-01T00:00:02+00:00' },
      { id: 'u1', conversation_id: CONVERSATION.id, role: 'user', content: 'Raconte', created_at: '2026-01-01T00:00:03+00:00' },
      { id: 'a1', conversation_id: CONVERSATION.id, role: 'assistant', content: 'Il était une fois', created_at: '2026-01-01T00:00:04+00:00' },
    ];
    await bootChat({ get_settings: () => ({ ui_lang: 'fr', context_size: '8192' }), compact_chat: () => compaction.pending });
    done('Il était une fois', true);
    await waitFor(() => expect(calls('compact_chat')).toHaveLength(1));
    fireEvent.click(screen.getByLabelText('Arrêter'));
    await waitFor(() => expect(calls('stop_generation')).toHaveLength(1));
    compaction.reject('compactage annulé');
    await settle();
    expect(calls('chat_stream')).toHaveLength(0);
    expect(toasts()).toEqual([]);
  });
});

describe('Continuer after the server has stopped', () => {
  const STOPPED = "le moteur s'est arrêté. Relancez une réponse.";
  const stored = (): Message[] => [
    { id: 'u1', conversation_id: CONVERSATION.id, role: 'user', content: 'Raconte', created_at: '2026-01-01T00:00:01+00:00' },
    { id: 'a1', conversation_id: CONVERSATION.id, role: 'assistant', content: '- Cuire à 1...', created_at: '2026-01-01T00:00:02+00:00', unfinished: true },
  ];

  it('loads the model first, as a send does', async () => {
    chat.stored = stored();
    let ready = false;
    await bootChat({
      runtime_status: () => (ready ? READY : { running: false, ready: false, port: null, model_path: null, binary_path: null }),
      runtime_start: () => {
        ready = true;
        return READY;
      },
    });
    // The server dies after the reply was cut.
    ready = false;
    const startsBefore = calls('runtime_start').length;
    fireEvent.click(await screen.findByLabelText('Continuer la réponse'));
    await waitFor(() => expect(calls('chat_stream')).toHaveLength(1));
    expect(calls('runtime_start').length).toBe(startsBefore + 1);
    expect(calls('runtime_start').at(-1)).toEqual({ modelPath: MODEL.path });
  });

  it('a failed continuation keeps the reply, unfinished, and the next message carries it', async () => {
    chat.stored = stored();
    let failures = 0;
    await bootChat({
      chat_stream: ({ continueMessageId }) => {
        if (!continueMessageId) return 'a2';
        failures++;
        chat.fake.emit('chat:start', { ...id, content: '- Cuire à 1' });
        chat.fake.emit('chat:error', { ...id, error: STOPPED, content: null, truncated: false });
        throw new Error(STOPPED);
      },
    });
    fireEvent.click(await screen.findByLabelText('Continuer la réponse'));
    await waitFor(() => expect(failures).toBe(1));
    await waitFor(() => expect(useStore.getState().streaming).toBe(false));
    await settle();
    expect(thread()).toEqual([['user', 'Raconte'], ['assistant', '- Cuire à 1...']]);
    expect(calls('update_message_content').at(-1)).toEqual({ id: 'a1', content: '- Cuire à 1...', unfinished: true });
    expect(screen.getByLabelText('Continuer la réponse')).toBeTruthy();
    typeAndSend('Et ensuite ?');
    await waitFor(() => expect(calls('chat_stream')).toHaveLength(2));
    expect(roles(calls('chat_stream')[1])).toEqual([['user', 'Raconte'], ['assistant', '- Cuire à 1...'], ['user', 'Et ensuite ?']]);
  });
});
