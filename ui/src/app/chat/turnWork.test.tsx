// @vitest-environment jsdom
// The conversations' one work state as the page runs: a compaction the page starts by itself
// holds the composer until it ends, a restart asked during a reply stops the reply first, and an
// edit holds the work from its first step.
import { cleanup, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useStore } from '../../store';
import { bootChat, calls, chat, deferred, resetChat, thread, toasts, typeAndSend } from '../../test/chatHarness';
import type { ChatMessageInput, Message } from '../../types';
import { writeSettings } from '../settings/writer';
import { editLastTurn } from './turns';

vi.mock('../sound', () => ({ playDoneSound: vi.fn() }));

const LONG = (c: string) => c.repeat(12_000);
const users = (args: Record<string, unknown>) => (args.messages as ChatMessageInput[]).filter((m) => m.role === 'user').map((m) => m.content);
const sendButton = () => screen.getByLabelText('Envoyer') as HTMLButtonElement;
const reply = (id: string, content: string) => {
  chat.fake.emit('chat:start', { conversation_id: 'c1', message_id: id, content: '' });
  chat.fake.emit('chat:done', { conversation_id: 'c1', message_id: id, content, truncated: false, cancelled: false });
};

beforeEach(resetChat);
afterEach(() => {
  cleanup();
  delete window.__QUOREL__;
});

describe('the work of a conversation', () => {
  it('a first reply that fills the context is compacted before the next message is taken', async () => {
    const compaction = deferred<Message>();
    await bootChat({ get_settings: () => ({ ui_lang: 'fr', context_size: '8192' }), compact_chat: () => compaction.pending });
    typeAndSend(LONG('a'));
    await waitFor(() => expect(calls('chat_stream')).toHaveLength(1));
    reply('r1', LONG('b') + '.');
    // The page compacts the whole thread by itself, without an anchor: the composer waits.
    await waitFor(() => expect(calls('compact_chat')).toEqual([{ conversationId: 'c1', beforeMessageId: null }]));
    typeAndSend('Retiens que je m’appelle Zoé.');
    expect(calls('add_user_message')).toHaveLength(1);
    expect(useStore.getState().draft).toBe('Retiens que je m’appelle Zoé.');
    expect(sendButton().disabled).toBe(true);
    expect(sendButton().title).toBe('Compactage du contexte…');
    compaction.resolve({ id: 's1', conversation_id: 'c1', role: 'summary', content: 'Résumé.', created_at: '2026-01-01T00:00:59+00:00' });
    await waitFor(() => expect(sendButton().disabled).toBe(false));
    typeAndSend('Retiens que je m’appelle Zoé.');
    await waitFor(() => expect(calls('chat_stream')).toHaveLength(2));
    expect(users(calls('chat_stream')[1])).toEqual(['Retiens que je m’appelle Zoé.']);
    expect(toasts()).toEqual([]);
  });

  it('a context size changed during a reply stops the reply before the server restarts', async () => {
    await bootChat({ chat_stream: () => deferred().pending });
    typeAndSend('Raconte une histoire');
    await waitFor(() => expect(calls('chat_stream')).toHaveLength(1));
    chat.fake.emit('chat:start', { conversation_id: 'c1', message_id: 'r1', content: '' });
    chat.fake.emit('chat:token', { conversation_id: 'c1', message_id: 'r1', token: 'Il était une fois' });
    const started = calls('runtime_start').length;
    writeSettings({ context_size: '16384' });
    await waitFor(() => expect(calls('runtime_start')).toHaveLength(started + 1), { timeout: 15000 });
    const order = chat.fake.calls.map((c) => c.cmd).filter((c) => c === 'stop_generation' || c === 'runtime_start');
    expect(order.slice(-2)).toEqual(['stop_generation', 'runtime_start']);
    expect(thread().at(-1)).toEqual(['assistant', 'Il était une fois']);
  });

  it('an edit holds the work from its lookup: the composer shows it running and a send is not taken', async () => {
    const lookup = deferred<{ hits: [] }>();
    chat.stored = [
      { id: 'u0', conversation_id: 'c1', role: 'user', content: 'Bonjour', created_at: '2025-12-01T00:00:01+00:00' },
      { id: 'a0', conversation_id: 'c1', role: 'assistant', content: 'Bonjour !', created_at: '2025-12-01T00:00:02+00:00' },
    ];
    await bootChat({ search_sources: () => lookup.pending });
    await waitFor(() => expect(thread()).toHaveLength(2));
    void editLastTurn('u0', 'Que dit le fichier rapport.pdf ?');
    await waitFor(() => expect(calls('search_sources')).toHaveLength(1));
    expect(screen.getByLabelText('Arrêter').getAttribute('title')).toBe('Arrêter la génération');
    typeAndSend('Autre question');
    lookup.resolve({ hits: [] });
    await waitFor(() => expect(calls('chat_stream')).toHaveLength(1));
    expect(users(calls('chat_stream')[0])).toEqual(['Que dit le fichier rapport.pdf ?']);
    expect(calls('add_user_message').map((a) => a.content)).toEqual(['Que dit le fichier rapport.pdf ?']);
    expect(useStore.getState().draft).toBe('Autre question');
  });
});
