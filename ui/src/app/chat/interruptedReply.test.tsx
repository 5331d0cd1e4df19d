// @vitest-environment jsdom
// A reply cut short by the engine's failure: the text already read stays, as an interrupted
// reply the user may continue, and the user is told why in the interface language.
import { cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { useStore } from '../../store';
import { CONVERSATION } from '../../test/bootFixtures';
import { bootChat, calls, chat, deferred, resetChat, thread, toasts } from '../../test/chatHarness';

const STOPPED = "le moteur s'est arrêté. Relancez une réponse.";
const UNREADABLE = 'réponse du modèle illisible. Réessayez, ou changez de modèle.';

const TEXTS = {
  fr: {
    placeholder: 'Demandez ce que vous voulez', resume: 'Continuer la réponse',
    stopped: 'Le moteur local s’est arrêté. Relancez une réponse.',
    unreadable: 'Réponse du modèle illisible. Réessayez, ou changez de modèle.',
  },
  en: {
    placeholder: 'Ask anything', resume: 'Continue reply',
    stopped: 'The local engine stopped. Try the reply again.',
    unreadable: 'The model sent a reply that could not be read. Try again, or choose another model.',
  },
};

/** A send whose reply streams `token`, then fails with `error`, the engine keeping `content`. */
async function failingReply(lang: 'fr' | 'en', token: string, error: string, content: string | null): Promise<void> {
  const first = deferred<string>();
  await bootChat({ get_settings: () => ({ ui_lang: lang }), chat_stream: () => (calls('chat_stream').length === 1 ? first.pending : 'a1') });
  const box = screen.getByPlaceholderText(TEXTS[lang].placeholder);
  fireEvent.change(box, { target: { value: 'Raconte une histoire' } });
  fireEvent.keyDown(box, { key: 'Enter' });
  await waitFor(() => expect(calls('chat_stream')).toHaveLength(1));
  const id = { conversation_id: CONVERSATION.id, message_id: 'a1' };
  chat.fake.emit('chat:start', { ...id, content: '' });
  chat.fake.emit('chat:token', { ...id, token });
  chat.fake.emit('chat:error', { ...id, error, content, truncated: content !== null });
  first.reject(error);
  await waitFor(() => expect(useStore.getState().streaming).toBe(false));
  await new Promise((r) => setTimeout(r, 20));
}

beforeEach(resetChat);
afterEach(() => {
  cleanup();
  delete window.__QUOREL__;
});

describe('a reply cut by the engine', () => {
  it.each(['fr', 'en'] as const)('keeps its text as an interrupted reply, says the engine stopped, and continues on request (%s)', async (lang) => {
    await failingReply(lang, 'Il était une fois un', STOPPED, 'Il était une fois un...');
    expect(thread()).toEqual([['user', 'Raconte une histoire'], ['assistant', 'Il était une fois un...']]);
    expect(toasts()).toEqual([TEXTS[lang].stopped]);
    // Not continued by itself: the engine has just failed.
    expect(calls('chat_stream')).toHaveLength(1);
    fireEvent.click(screen.getByLabelText(TEXTS[lang].resume));
    await waitFor(() => expect(calls('chat_stream')).toHaveLength(2));
    expect(calls('chat_stream')[1].continueMessageId).toBe('a1');
    // The engine takes the cut mark off itself.
    expect(calls('update_message_content')).toEqual([]);
  });

  it.each(['fr', 'en'] as const)('with nothing kept, the reply goes and the unreadable reply is told as such (%s)', async (lang) => {
    await failingReply(lang, '  ', UNREADABLE, null);
    expect(thread()).toEqual([['user', 'Raconte une histoire']]);
    expect(toasts()).toEqual([TEXTS[lang].unreadable]);
  });
});
