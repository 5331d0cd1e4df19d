// @vitest-environment jsdom
// A message over the engine's limit: the page says what to shorten, the message or, when it
// carries an attachment, its text or the attachment, in the interface language.
import { cleanup, fireEvent, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { useStore } from '../../store';
import { CONVERSATION } from '../../test/bootFixtures';
import { bootChat, calls, chat, resetChat, toasts } from '../../test/chatHarness';

const TOO_LONG = 'un message est trop long. Réduisez la pièce jointe ou le contexte.';
const ids = { conversation_id: CONVERSATION.id, message_id: 'a1' };

beforeEach(resetChat);
afterEach(() => {
  cleanup();
  delete window.__QUOREL__;
});

describe('a message too long for the engine', () => {
  it.each([
    ['fr', 'typed alone', 410_000, 0, 'Le message est trop long (400\u202f000 caractères au plus). Raccourcissez-le.'],
    ['en', 'typed alone', 410_000, 0, 'The message is too long (400,000 characters at most). Shorten it.'],
    ['fr', 'with an attachment', 150_000, 290_000,
      'Le message est trop long avec sa pièce jointe (400\u202f000 caractères au plus). Raccourcissez le texte ou la pièce jointe.'],
    ['en', 'with an attachment', 150_000, 290_000,
      'The message is too long with its attachment (400,000 characters at most). Shorten the text or the attachment.'],
    // Another message carried the files: the one too long is the typed one.
    ['en', 'typed alone after a message with an attachment', 410_000, -1, 'The message is too long (400,000 characters at most). Shorten it.'],
  ] as const)('%s, %s', async (lang, _, typed, attached, told) => {
    if (attached < 0) {
      chat.stored = [
        { conversation_id: CONVERSATION.id, id: 'u0', role: 'user', created_at: '2026-01-01T00:00:00+00:00',
          content: '<!--quorel:attach:v1-->\n{"files":[{"name":"a.txt","kind":"text","truncated":false,"excerpted":false,"preview":"x"}],"body":""}\n<!--quorel:llm-->\nPièces jointes :\n\n## a.txt\n\nx' },
        { conversation_id: CONVERSATION.id, id: 'a0', role: 'assistant', content: 'Lu.', created_at: '2026-01-01T00:00:00+00:00' },
      ];
    }
    await bootChat({
      get_settings: () => ({ ui_lang: lang, context_size: '262144' }),
      chat_stream: () => {
        chat.fake.emit('chat:start', { ...ids, content: '' });
        chat.fake.emit('chat:error', { ...ids, error: TOO_LONG, content: null, truncated: false });
        throw TOO_LONG;
      },
    });
    if (attached > 0) {
      useStore.getState().setAttachments([{ id: 'f1', name: 'rapport.txt', kind: 'text', source: 'a'.repeat(attached), text: 'a'.repeat(attached), truncated: false, excerpted: false }]);
    }
    const box = document.querySelector('.composer-input')!;
    fireEvent.change(box, { target: { value: 'b'.repeat(typed) } });
    fireEvent.keyDown(box, { key: 'Enter' });
    await waitFor(() => expect(calls('chat_stream')).toHaveLength(1));
    const sent = calls('chat_stream')[0].messages as { content: string }[];
    expect(sent.some((m) => m.content.includes('## a.txt'))).toBe(attached < 0);
    await waitFor(() => expect(useStore.getState().streaming).toBe(false));
    expect(toasts()).toEqual([told]);
  });
});
