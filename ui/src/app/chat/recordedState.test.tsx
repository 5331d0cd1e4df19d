// @vitest-environment jsdom
// Whether a reply is unfinished is what the engine recorded, never its words: a reply the server
// ended shows no "Continuer" and compacts, in any script; one recorded cut shows "Continuer",
// whatever it reads like.
import { cleanup, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useStore } from '../../store';
import { CONVERSATION } from '../../test/bootFixtures';
import { bootChat, calls, chat, resetChat, typeAndSend } from '../../test/chatHarness';
import type { Message } from '../../types';

vi.mock('../sound', () => ({ playDoneSound: vi.fn() }));

const ids = { conversation_id: CONVERSATION.id, message_id: 'a1' };
const settle = () => new Promise((r) => setTimeout(r, 30));
const continueButton = () => screen.queryByLabelText('Continuer la réponse');
const LONG = (c: string) => c.repeat(12_000);

const FINISHED = [
  'Options:\n- Yes\n- No', '- C#', '- C++', '3. Tap Sign in', '- Set Wi-Fi to on', '- 橙子', '- לא', '- لا', '- ไม่ได้',
  '- 3 L', 'Je vous souhaite une excellente journée…', '谢谢……', "Cordialement,\nL'équipe support",
  'Best regards,\nJohn Smith', 'Écrivez à contact@exemple.fr', 'Le dossier est /home/marie/projets/',
  'La version est v2.4.1', 'ขอบคุณมากค่ะ', 'Done ', 'Les étapes :',
];

async function replyWith(content: string, extra = {}, question = 'Une question'): Promise<void> {
  await bootChat(extra);
  typeAndSend(question);
  await waitFor(() => expect(calls('chat_stream')).toHaveLength(1));
  chat.fake.emit('chat:start', { ...ids, content: '' });
  chat.fake.emit('chat:done', { ...ids, content, truncated: false, cancelled: false, unfinished: false });
  await settle();
}

const storedReply = (content: string, unfinished: boolean): Message[] => [
  { id: 'u1', conversation_id: CONVERSATION.id, role: 'user', content: 'Une question', created_at: '2026-01-01T00:00:01+00:00' },
  { id: 'a1', conversation_id: CONVERSATION.id, role: 'assistant', content, created_at: '2026-01-01T00:00:02+00:00', ...(unfinished ? { unfinished } : {}) },
];

beforeEach(resetChat);
afterEach(() => {
  cleanup();
  delete window.__QUOREL__;
});

describe('a reply the server ended', () => {
  it.each(FINISHED)('%j costs one call and shows no "Continuer"', async (content) => {
    await replyWith(content);
    expect(calls('chat_stream')).toHaveLength(1);
    expect(continueButton()).toBeNull();
  });

  it.each(["Cordialement,\nL'équipe support", 'ขอบคุณมากค่ะ', 'Options:\n- Yes\n- No'])(
    'compacts after the turn when the context is full: %j',
    async (ending) => {
      const summary: Message = { id: 's1', conversation_id: CONVERSATION.id, role: 'summary', content: 'Résumé.', created_at: '2026-01-01T00:00:59+00:00' };
      const full = { get_settings: () => ({ ui_lang: 'fr', context_size: '8192' }), compact_chat: () => summary };
      await replyWith(LONG('b') + ending, full, LONG('a'));
      await waitFor(() => expect(calls('compact_chat')).toHaveLength(1));
    },
  );
});

describe('a stored reply', () => {
  it.each([
    ['La réponse est complète.', true, true],
    ['Il était une fois...', true, true],
    ['Il était une fois...', false, false],
    ['- Yes\n- No', false, false],
    ['ขอบคุณมากค่ะ', false, false],
  ])('%j recorded unfinished %s shows "Continuer": %s', async (content, unfinished, shown) => {
    chat.stored = storedReply(content, unfinished);
    await bootChat();
    await waitFor(() => expect(useStore.getState().messages).toHaveLength(2));
    await settle();
    expect(continueButton() !== null).toBe(shown);
  });

  it('a reply the engine ends recorded cut shows "Continuer" once the turn is over', async () => {
    await bootChat();
    typeAndSend('Une question');
    await waitFor(() => expect(calls('chat_stream')).toHaveLength(1));
    chat.fake.emit('chat:start', { ...ids, content: '' });
    chat.fake.emit('chat:done', { ...ids, content: 'Victor Hugo est né en 1802....', truncated: false, cancelled: true, unfinished: true });
    await settle();
    expect(continueButton()).not.toBeNull();
  });
});
