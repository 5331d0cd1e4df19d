// @vitest-environment jsdom
// A reply the disk refused to store: the whole text stays on screen, the window says plainly
// that it was not saved, and it is saved once the disk has room again.
import { cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { useStore } from '../../store';
import { CONVERSATION } from '../../test/bootFixtures';
import { bootChat, calls, chat, deferred, resetChat, thread, toasts } from '../../test/chatHarness';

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
    expect(calls('update_message_content')).toEqual([{ id: 'a1', content: REPLY }, { id: 'a1', content: REPLY }]);
    expect(toasts().at(-1)).toBe(TEXTS[lang].saved);
    expect(thread()).toEqual([['user', 'Raconte une histoire'], ['assistant', REPLY]]);
  });
});
