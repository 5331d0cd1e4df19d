// @vitest-environment jsdom
// The inline editor of the last message while the thread moves on: a message sent from the
// composer closes it with a sentence; a reply that runs keeps its text and holds its Send.
import { cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CONVERSATION } from '../../test/bootFixtures';
import { bootChat, calls, chat, resetChat, toasts, typeAndSend } from '../../test/chatHarness';

vi.mock('../../app/sound', () => ({ playDoneSound: vi.fn() }));

const editor = () => document.querySelector<HTMLTextAreaElement>('.message-edit-input');
const editSend = () => document.querySelector<HTMLButtonElement>('.message-edit-send')!;

async function openEditor(reply: string, unfinished = false): Promise<void> {
  chat.stored = [
    { id: 'u0', conversation_id: CONVERSATION.id, role: 'user', content: 'Ancien', created_at: '1' },
    { id: 'a0', conversation_id: CONVERSATION.id, role: 'assistant', content: reply, created_at: '2', unfinished },
  ];
  await bootChat();
  fireEvent.click(await screen.findByLabelText('Modifier le message', {}, { timeout: 10000 }));
  fireEvent.change(editor()!, { target: { value: 'Nouveau texte' } });
}

beforeEach(() => resetChat());
afterEach(() => {
  cleanup();
  delete window.__QUOREL__;
});

describe('the inline editor while the thread moves on', () => {
  it('closes with a sentence once a message sent from the composer follows it', async () => {
    await openEditor('R.');
    typeAndSend('Autre question');
    await waitFor(() => expect(editor()).toBeNull());
    expect(toasts()).toContain('Modification fermée : un message plus récent suit désormais celui-ci.');
    expect(calls('delete_message')).toEqual([]);
  });

  it('keeps its text while a reply runs, says why its Send waits, and sends once it ends', async () => {
    await openEditor('Une réponse coupée au milieu de...', true);
    fireEvent.click(screen.getByText('Continuer'));
    await waitFor(() => expect(calls('chat_stream')).toHaveLength(1));
    expect(editor()?.value).toBe('Nouveau texte');
    expect(editSend().disabled).toBe(true);
    expect(screen.getByText('Une réponse est en cours : envoyez la modification quand elle sera terminée.')).toBeTruthy();
    chat.fake.emit('chat:done', { conversation_id: CONVERSATION.id, message_id: 'a0', content: 'Une réponse coupée au milieu de la phrase.', truncated: false, cancelled: false, unfinished: false });
    await waitFor(() => expect(editSend().disabled).toBe(false));
    fireEvent.click(editSend());
    await waitFor(() => expect(calls('add_user_message')).toEqual([expect.objectContaining({ content: 'Nouveau texte' })]));
  });
});
