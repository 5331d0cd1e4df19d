// @vitest-environment jsdom
// A change to one conversation updates its row in the page's list from what the store answers
// for that row: the whole list is never read again, and the page's list stays the one a fresh
// read of the store would give, in the store's order.
import { act, cleanup, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { useStore } from '../store';
import { CONVERSATION, MODEL } from '../test/bootFixtures';
import { bootChat, calls, chat, resetChat, typeAndSend } from '../test/chatHarness';
import { fakeConversationStore, type FakeConversationStore } from '../test/fakeConversationStore';
import type { Conversation } from '../types';
import { deleteConversation, endRename, moveConversation, newConversation, pinConversation, setEphemeralMode } from './conversations';

const N = 300;
const PROJECT = { id: 'p1', name: 'Jardin', instructions: '', created_at: 'x', updated_at: 'x' };

// The open conversation first (pinned, the latest), four more pinned, a few in a project.
function seed(): Conversation[] {
  const at = (i: number) => `2026-01-01T00:00:00.${String(1_000_000 - i).padStart(9, '0')}+00:00`;
  return Array.from({ length: N }, (_, i) => ({
    ...CONVERSATION,
    id: i === 0 ? CONVERSATION.id : `c${i + 1}`,
    title: i === 0 ? 'Nouvelle conversation' : `Discussion ${i + 1}`,
    model_path: i === 0 ? null : MODEL.path,
    pinned: i < 5,
    project_id: i % 50 === 7 ? PROJECT.id : null,
    created_at: at(i),
    updated_at: at(i),
  }));
}

let db: FakeConversationStore;
const listReads = () => calls('list_conversations').length;
const pageList = () => useStore.getState().conversations;

beforeEach(async () => {
  resetChat();
  db = fakeConversationStore(seed());
  await bootChat({ ...db.handlers, list_projects: () => [PROJECT], chat_stream: () => 'a1' });
});
afterEach(() => {
  cleanup();
  delete window.__QUOREL__;
});

const operations: [string, () => Promise<unknown>][] = [
  ['creating a conversation', () => newConversation()],
  ['renaming', () => endRename('c42', 'Recette de la tarte')],
  ['renaming a pinned one', () => endRename('c3', 'Épinglée renommée')],
  ['pinning', () => pinConversation('c120', true)],
  ['unpinning', () => pinConversation('c4', false)],
  ['moving into a project', () => moveConversation('c200', PROJECT.id)],
  ['moving out of a project', () => moveConversation('c8', null)],
  ['making the open one ephemeral', () => setEphemeralMode(true)],
  ['deleting one not open', () => deleteConversation('c77')],
  ['deleting the open one', () => deleteConversation(CONVERSATION.id)],
];

describe('one conversation changed at a few hundred', () => {
  it.each(operations)('%s reads no list and leaves the store’s list', async (_, operation) => {
    const before = listReads();
    await act(operation);
    expect(listReads()).toBe(before);
    expect(pageList()).toEqual(db.list());
  });

  it('a first turn sets the model and the automatic title without reading the list', async () => {
    const before = listReads();
    typeAndSend('Comment tailler les rosiers ?');
    await waitFor(() => expect(calls('chat_stream')).toHaveLength(1));
    expect(calls('set_conversation_model')).toEqual([{ id: CONVERSATION.id, modelPath: MODEL.path }]);
    chat.fake.emit('chat:done', { conversation_id: CONVERSATION.id, message_id: 'a1', content: 'En hiver.', truncated: false, cancelled: false });
    await waitFor(() => expect(calls('rename_conversation')).toHaveLength(1));
    await waitFor(() => expect(pageList()).toEqual(db.list()));
    expect(pageList()[0].title).toBe('Comment tailler les rosiers ?');
    expect(listReads()).toBe(before);
  });

  it('a row the store no longer has leaves the list', async () => {
    db.handlers.delete_conversation({ id: 'c42' });
    await act(() => endRename('c42', 'Trop tard'));
    expect(pageList()).toEqual(db.list());
  });
});
