// @vitest-environment jsdom
// A reply the disk refused to store: the whole text stays on screen, the window says plainly
// that it was not saved, and it is saved once the disk has room again, with its own state:
// finished, or cut. The turn began its stored row as a cut one.
import { act, cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { useStore } from '../../store';
import { selectConversation } from '../conversations';
import { stopReply } from './turns';
import { CONVERSATION } from '../../test/bootFixtures';
import { bootChat, calls, chat, deferred, resetChat, thread, toasts, typeAndSend, updateStored } from '../../test/chatHarness';
import type { Handler } from '../../test/fakeBridge';

const FULL = 'database or disk is full';
const REPLY = 'Il était une fois un roi qui avait trois filles, et la plus jeune était la plus sage.';

const TEXTS = {
  fr: {
    placeholder: 'Demandez ce que vous voulez',
    full: `Le disque est plein : Quorel n’a pas pu écrire (${FULL}). Libérez de l’espace, puis réessayez.`,
    notice: 'Cette réponse n’a pas été enregistrée. Copiez-la, ou libérez de l’espace puis enregistrez-la.',
    save: 'Enregistrer la réponse',
    saved: 'Réponse enregistrée.',
  },
  en: {
    placeholder: 'Ask anything',
    full: `The disk is full: Quorel could not write (${FULL}). Free some space, then try again.`,
    notice: 'This reply was not saved. Copy it, or free some space, then save it.',
    save: 'Save reply',
    saved: 'Reply saved.',
  },
};

beforeEach(resetChat);
afterEach(() => {
  cleanup();
  delete window.__QUOREL__;
});

describe('a reply the disk refused', () => {
  it.each(['fr', 'en'] as const)('stays whole on screen, is told unsaved, and is saved once there is room (%s)', async (lang) => {
    let diskFull = true;
    const first = deferred<string>();
    await bootChat({
      get_settings: () => ({ ui_lang: lang }),
      chat_stream: () => first.pending,
      update_message_content: () => {
        if (diskFull) throw FULL;
        return null;
      },
    });
    const box = screen.getByPlaceholderText(TEXTS[lang].placeholder);
    fireEvent.change(box, { target: { value: 'Raconte une histoire' } });
    fireEvent.keyDown(box, { key: 'Enter' });
    await waitFor(() => expect(calls('chat_stream')).toHaveLength(1));
    const id = { conversation_id: CONVERSATION.id, message_id: 'a1' };
    chat.fake.emit('chat:start', { ...id, content: '' });
    for (const word of REPLY.split(/(?<= )/)) chat.fake.emit('chat:token', { ...id, token: word });
    chat.fake.emit('chat:error', { ...id, error: FULL, content: REPLY, truncated: false, unsaved: true });
    first.reject(FULL);
    await waitFor(() => expect(useStore.getState().streaming).toBe(false));

    expect(thread()).toEqual([['user', 'Raconte une histoire'], ['assistant', REPLY]]);
    expect(toasts()).toEqual([TEXTS[lang].full]);
    expect(screen.getByText(TEXTS[lang].notice)).toBeTruthy();

    // Still full: told again, the reply and its notice stay.
    fireEvent.click(screen.getByRole('button', { name: TEXTS[lang].save }));
    await waitFor(() => expect(toasts()).toEqual([TEXTS[lang].full, TEXTS[lang].full]));
    expect(screen.getByText(TEXTS[lang].notice)).toBeTruthy();

    diskFull = false;
    fireEvent.click(screen.getByRole('button', { name: TEXTS[lang].save }));
    await waitFor(() => expect(screen.queryByText(TEXTS[lang].notice)).toBeNull());
    expect(calls('update_message_content')).toEqual([{ id: 'a1', content: REPLY, unfinished: false }, { id: 'a1', content: REPLY, unfinished: false }]);
    expect(toasts().at(-1)).toBe(TEXTS[lang].saved);
    expect(thread()).toEqual([['user', 'Raconte une histoire'], ['assistant', REPLY]]);
  });
});

const OTHER = { ...CONVERSATION, id: 'c2', title: 'Autre' };
const ids = { conversation_id: CONVERSATION.id, message_id: 'a1' };
const CUT = 'Il était une fois un roi qui avait trois filles...';
const stored = () => chat.stored.find((m) => m.id === 'a1');
const resumeOffered = () => screen.queryByLabelText('Continuer la réponse') !== null;

/** A turn whose reply streams `text` into a row the engine began cut, the disk full or not. */
async function streamReply(disk: { full: boolean }, text: string, extra: Record<string, Handler> = {}): Promise<void> {
  await bootChat({
    list_conversations: () => [CONVERSATION, OTHER],
    chat_stream: () => deferred<string>().pending,
    update_message_content: (args) => {
      if (disk.full) throw FULL;
      return updateStored(args);
    },
    ...extra,
  });
  typeAndSend('Raconte une histoire');
  await waitFor(() => expect(calls('chat_stream')).toHaveLength(1));
  chat.stored.push({ ...ids, id: 'a1', role: 'assistant', content: '', created_at: '2026-01-01T00:00:59+00:00', unfinished: true });
  chat.fake.emit('chat:start', { ...ids, content: '' });
  for (const word of text.split(/(?<= )/)) chat.fake.emit('chat:token', { ...ids, token: word });
}

/** The window opened again on what the store holds. */
async function reload(): Promise<void> {
  const kept = chat.stored;
  cleanup();
  resetChat();
  chat.stored = kept;
  await bootChat();
  await waitFor(() => expect(thread().length).toBe(2));
}

describe('a refused reply saved later keeps its own state', () => {
  it.each([
    ['a finished reply', REPLY, false],
    ['a cut reply', CUT, true],
  ])('Save reply: %s is stored as it ended, and a reload shows it so', async (_, text, cut) => {
    const disk = { full: true };
    await streamReply(disk, text);
    chat.fake.emit('chat:error', { ...ids, error: FULL, content: text, truncated: cut, unsaved: true });
    await waitFor(() => expect(useStore.getState().streaming).toBe(false));
    disk.full = false;
    fireEvent.click(screen.getByRole('button', { name: 'Enregistrer la réponse' }));
    await waitFor(() => expect(toasts().at(-1)).toBe('Réponse enregistrée.'));
    expect(stored()?.content).toBe(text);
    expect(stored()?.unfinished === true).toBe(cut);

    await reload();
    expect(thread()).toEqual([['user', 'Raconte une histoire'], ['assistant', text]]);
    expect(resumeOffered()).toBe(cut);
  });

  const refused = (content: string, truncated: boolean) => () => chat.fake.emit('chat:error', { ...ids, error: FULL, content, truncated, unsaved: true });
  it.each([
    ['a finished reply the disk refused', refused(REPLY, false), REPLY, false],
    ['a cut reply the disk refused', refused(CUT, true), CUT, true],
    // The engine still writes these: the save leaves the state the engine keeps meanwhile.
    ['a reply still streaming', () => {}, REPLY, true],
    ['a reply stopped whose end the engine has not told yet', stopReply, REPLY, true],
  ])('leaving the conversation saves %s with its state', async (_, then, content, cut) => {
    const disk = { full: true };
    await streamReply(disk, REPLY);
    then();
    disk.full = false;
    await act(() => selectConversation(OTHER.id));
    await waitFor(() => expect(stored()?.content).toBe(content));
    expect(stored()?.unfinished === true).toBe(cut);
  });
});
