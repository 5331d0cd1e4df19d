// @vitest-environment jsdom
// Whether the page continues a reply the engine ended: a finished reply ends the turn, with no
// further request and no "Continuer"; an unfinished one is continued.
import { cleanup, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { CONVERSATION } from '../../test/bootFixtures';
import { bootChat, calls, chat, resetChat, typeAndSend } from '../../test/chatHarness';

const done = (content: string, truncated = false) =>
  chat.fake.emit('chat:done', { conversation_id: CONVERSATION.id, message_id: 'a1', content, truncated, cancelled: false });

async function replyWith(content: string, truncated = false): Promise<void> {
  await bootChat();
  typeAndSend('Une question');
  await waitFor(() => expect(calls('chat_stream')).toHaveLength(1));
  chat.fake.emit('chat:start', { conversation_id: CONVERSATION.id, message_id: 'a1', content: '' });
  done(content, truncated);
  await new Promise((r) => setTimeout(r, 20));
}

beforeEach(resetChat);
afterEach(() => {
  cleanup();
  delete window.__QUOREL__;
});

describe('replies the engine ended on their own', () => {
  it.each([
    'Victor Hugo est né en 1802.',
    'Le total est de 42 €, soit 3 x 14.',
    'Rendez-vous à 10:30.',
    'Le total est **42**',
    'Voici :\n- Le total est **42**',
    '- Total : 12 €',
    '- Servir **bien frais**',
    '- lancez `make`',
  ])('%j is finished: no continuation, no "Continuer"', async (content) => {
    await replyWith(content);
    expect(calls('chat_stream')).toHaveLength(1);
    expect(screen.queryByLabelText('Continuer la réponse')).toBeNull();
  });

  it.each([
    'Les étapes :\n1. Chauffer.\n2. Servir.\n3.',
    'Les étapes :\n1) Chauffer.\n2)',
    'Le total est **',
  ])('%j, reported unfinished, is continued', async (content) => {
    await replyWith(content, true);
    await waitFor(() => expect(calls('chat_stream')).toHaveLength(2));
    expect(calls('chat_stream')[1].continueMessageId).toBe('a1');
  });
});
