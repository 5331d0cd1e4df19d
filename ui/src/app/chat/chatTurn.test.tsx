// @vitest-environment jsdom
// The chat turn against the scripted fake bridge: sending, stream events, continuation,
// stop, regenerate, edit, delete and one toast per failure.
import { cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useStore } from '../../store';
import { CONVERSATION } from '../../test/bootFixtures';
import { bootChat, calls, chat, READY, resetChat, thread, toasts, typeAndSend } from '../../test/chatHarness';
import type { Handler } from '../../test/fakeBridge';
import { streamCache } from './turnState';

vi.mock('../sound', () => ({ playDoneSound: vi.fn() }));
import { playDoneSound } from '../sound';

const boot = (extra: Record<string, Handler> = {}) => bootChat(extra);

const start = (content = '') => chat.fake.emit('chat:start', { conversation_id: CONVERSATION.id, message_id: 'a1', content });
const token = (t: string) => chat.fake.emit('chat:token', { conversation_id: CONVERSATION.id, message_id: 'a1', token: t });
const done = (content: string, o: { truncated?: boolean; cancelled?: boolean } = {}) =>
  chat.fake.emit('chat:done', { conversation_id: CONVERSATION.id, message_id: 'a1', content, truncated: !!o.truncated, cancelled: !!o.cancelled });

beforeEach(() => {
  resetChat();
  vi.mocked(playDoneSound).mockClear();
});
afterEach(() => {
  cleanup();
  delete window.__QUOREL__;
});

describe('sending and streaming', () => {
  it('shows the turn at once, stores it, streams the reply in and retitles nothing once titled', async () => {
    await boot();
    await typeAndSend('Bonjour, peux-tu m’aider ?');
    await waitFor(() => expect(calls('chat_stream')).toHaveLength(1));
    const sent = calls('chat_stream')[0];
    expect(sent).toMatchObject({ conversationId: CONVERSATION.id, temperature: 0.7, imageDataUrls: null, continueMessageId: null });
    const messages = sent.messages as { role: string; content: string }[];
    expect(messages[0].role).toBe('system');
    expect(messages[0].content).toContain('Recherche web : DÉSACTIVÉE');
    expect(messages.at(-1)).toEqual({ role: 'user', content: 'Bonjour, peux-tu m’aider ?' });
    start();
    token('Bien ');
    token('sûr.');
    // The thread takes the tokens at the next frame.
    await waitFor(() => expect(thread().at(-1)).toEqual(['assistant', 'Bien sûr.']));
    done('Bien sûr.');
    expect(useStore.getState().streaming).toBe(false);
    expect(playDoneSound).toHaveBeenCalledTimes(1);
    expect(calls('rename_conversation')).toEqual([]);
    expect(await screen.findByText('Bien sûr.')).toBeTruthy();
  });

  it('tokens of another conversation never reach the open thread, and mark it unread when finished', async () => {
    await boot();
    chat.fake.emit('chat:start', { conversation_id: 'other', message_id: 'b1', content: '' });
    chat.fake.emit('chat:token', { conversation_id: 'other', message_id: 'b1', token: 'ailleurs' });
    chat.fake.emit('chat:done', { conversation_id: 'other', message_id: 'b1', content: 'ailleurs.', truncated: false, cancelled: false });
    expect(thread()).toEqual([]);
    expect(streamCache.get('b1')?.content).toBe('ailleurs.');
    expect(useStore.getState().unread).toEqual(['other']);
  });

  it('a blank finished reply is removed with its sentence; a blank cancelled one silently', async () => {
    await boot();
    await typeAndSend('Salut');
    await waitFor(() => expect(calls('chat_stream')).toHaveLength(1));
    start();
    done('  ');
    expect(thread().filter((m) => m[0] === 'assistant')).toEqual([]);
    expect(toasts()).toEqual(['Le modèle n’a renvoyé aucune réponse. Réessayez, ou changez de modèle.']);
  });

  it('the blank reply is told in English in an English interface', async () => {
    await boot();
    await typeAndSend('Hello');
    await waitFor(() => expect(calls('chat_stream')).toHaveLength(1));
    start();
    useStore.getState().patchSettings({ ui_lang: 'en' });
    done('\n  \n');
    expect(toasts()).toEqual(['The model returned no reply. Try again, or choose another model.']);
  });
});

describe('continuation', () => {
  it('continues a reply the engine reports unfinished within its 8 continuation requests, then plays the sound', async () => {
    await boot();
    await typeAndSend('Raconte');
    await waitFor(() => expect(calls('chat_stream')).toHaveLength(1));
    start();
    // The engine's first call made its 7 continuation requests: one is left for the page.
    done('Il était une fois 1...', { truncated: true });
    await waitFor(() => expect(calls('chat_stream')).toHaveLength(2));
    expect(calls('chat_stream')[1]).toMatchObject({ continueMessageId: 'a1', imageDataUrls: null, continuationBudget: 1 });
    done('Il était une fois 2...', { truncated: true });
    await waitFor(() => expect(playDoneSound).toHaveBeenCalledTimes(1));
    expect(calls('chat_stream')).toHaveLength(2);
    expect(screen.getByLabelText('Continuer la réponse')).toBeTruthy();
  });

  it('a truncated reply strips its trailing ellipsis before being continued', async () => {
    await boot();
    await typeAndSend('Raconte');
    await waitFor(() => expect(calls('chat_stream')).toHaveLength(1));
    start();
    done('Une phrase coupée...', { truncated: true });
    await waitFor(() => expect(calls('chat_stream')).toHaveLength(2));
    expect(calls('update_message_content')).toEqual([{ id: 'a1', content: 'Une phrase coupée' }]);
  });
});

describe('stop, regenerate, edit and delete', () => {
  it('Escape stops the streaming reply and keeps its text', async () => {
    await boot();
    await typeAndSend('Long texte');
    await waitFor(() => expect(calls('chat_stream')).toHaveLength(1));
    start();
    token('Début');
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(calls('stop_generation')).toHaveLength(1);
    expect(useStore.getState().streaming).toBe(false);
    done('Début...', { cancelled: true });
    expect(thread().at(-1)).toEqual(['assistant', 'Début...']);
    expect(calls('chat_stream')).toHaveLength(1);
  });

  it('regenerates the last reply: deletes it and streams a new one', async () => {
    chat.stored = [
      { id: 'u0', conversation_id: CONVERSATION.id, role: 'user', content: 'Q', created_at: '1' },
      { id: 'a0', conversation_id: CONVERSATION.id, role: 'assistant', content: 'R.', created_at: '2' },
    ];
    await boot();
    await waitFor(() => expect(thread()).toHaveLength(2));
    fireEvent.click(screen.getByLabelText('Régénérer la réponse'));
    await waitFor(() => expect(calls('chat_stream')).toHaveLength(1));
    expect(calls('delete_message')).toEqual([{ id: 'a0' }]);
    expect(calls('chat_stream')[0].messages).toEqual([{ role: 'user', content: 'Q' }]);
  });

  it('edits the last message: stores the new text and sends it', async () => {
    chat.stored = [
      { id: 'u0', conversation_id: CONVERSATION.id, role: 'user', content: 'Ancien', created_at: '1' },
      { id: 'a0', conversation_id: CONVERSATION.id, role: 'assistant', content: 'R.', created_at: '2' },
    ];
    await boot();
    await waitFor(() => expect(thread()).toHaveLength(2));
    fireEvent.click(screen.getByLabelText('Modifier le message'));
    const editor = document.querySelector('.message-edit-input') as HTMLTextAreaElement;
    fireEvent.change(editor, { target: { value: 'Nouveau' } });
    fireEvent.keyDown(editor, { key: 'Enter', ctrlKey: true });
    await waitFor(() => expect(calls('chat_stream')).toHaveLength(1));
    expect(calls('delete_message')).toEqual([{ id: 'u0' }, { id: 'a0' }]);
    expect(calls('add_user_message')[0]).toMatchObject({ content: 'Nouveau' });
    expect((calls('chat_stream')[0].messages as { content: string }[]).at(-1)?.content).toBe('Nouveau');
  });

  it('deletes the last turn', async () => {
    chat.stored = [
      { id: 'u0', conversation_id: CONVERSATION.id, role: 'user', content: 'Q', created_at: '1' },
      { id: 'a0', conversation_id: CONVERSATION.id, role: 'assistant', content: 'R.', created_at: '2' },
    ];
    await boot();
    await waitFor(() => expect(thread()).toHaveLength(2));
    fireEvent.click(screen.getByLabelText('Supprimer cet échange'));
    await waitFor(() => expect(thread()).toEqual([]));
    expect(calls('delete_message')).toEqual([{ id: 'u0' }, { id: 'a0' }]);
  });
});

describe('failures', () => {
  it('a turn that fails after chat:start shows one toast, not two', async () => {
    let reject: (e: string) => void = () => {};
    await boot({ chat_stream: () => new Promise((_, r) => (reject = r)) });
    await typeAndSend('Bonjour');
    await waitFor(() => expect(calls('chat_stream')).toHaveLength(1));
    start();
    chat.fake.emit('chat:error', { conversation_id: CONVERSATION.id, message_id: 'a1', error: 'le moteur ne répond plus. Relancez une réponse.' });
    reject('le moteur ne répond plus. Relancez une réponse.');
    await waitFor(() => expect(useStore.getState().streaming).toBe(false));
    await new Promise((r) => setTimeout(r, 0));
    expect(toasts()).toEqual(['Le moteur local s’est arrêté. Relancez une réponse.']);
  });

  it('a failed model load shows its own toast only, and the stored message stays', async () => {
    await boot({
      runtime_status: () => ({ ...READY, ready: false, model_path: null }),
      runtime_start: () => {
        throw 'timeout en attendant le serveur';
      },
    });
    const before = toasts().length;
    await typeAndSend('Bonjour');
    await waitFor(() => expect(useStore.getState().streaming).toBe(false));
    await waitFor(() => expect(toasts().length).toBe(before + 1));
    expect(toasts().at(-1)).toBe('Le modèle met trop longtemps à charger. Réessayez, ou choisissez un modèle plus léger.');
    expect(thread()).toEqual([['user', 'Bonjour']]);
  });

  it('a failure before the message is stored gives the composer its text back', async () => {
    await boot({ add_user_message: () => { throw 'disque plein'; } });
    await typeAndSend('Mon brouillon');
    await waitFor(() => expect(toasts()).toEqual(['disque plein']));
    expect(useStore.getState().draft).toBe('Mon brouillon');
    expect(thread()).toEqual([]);
  });

  it('without a model, sending goes to onboarding with the error and stores nothing', async () => {
    await boot({ list_local_models: () => [] });
    await typeAndSend('Bonjour');
    await waitFor(() => expect(useStore.getState().screen).toBe('onboarding'));
    expect(useStore.getState().error).toBe('Ajoutez un modèle avant de discuter.');
    expect(calls('add_user_message')).toEqual([]);
  });
});
