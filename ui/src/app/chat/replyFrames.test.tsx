// @vitest-environment jsdom
// A streaming reply reaches the thread once a frame: however many tokens arrive between two
// frames, the store changes once, and the tokens of a conversation left meanwhile stay out.
import { cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useStore } from '../../store';
import { CONVERSATION } from '../../test/bootFixtures';
import { bootChat, calls, chat, resetChat, thread, typeAndSend } from '../../test/chatHarness';
import { handFrames } from '../../test/handFrames';
import type { Message } from '../../types';
import { streamCache } from './turnState';

vi.mock('../sound', () => ({ playDoneSound: vi.fn() }));

const B = { ...CONVERSATION, id: 'c2', title: 'Musées' };
const B_THREAD: Message[] = [
  { id: 'ub', conversation_id: 'c2', role: 'user', content: 'Question B', created_at: '2025-12-01T00:00:03+00:00' },
  { id: 'ab', conversation_id: 'c2', role: 'assistant', content: 'Réponse B.', created_at: '2025-12-01T00:00:04+00:00' },
];
const id = { conversation_id: CONVERSATION.id, message_id: 'a1' };

const drawFrame = handFrames();

beforeEach(() => {
  resetChat();
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  delete window.__QUOREL__;
});

async function streaming() {
  chat.stored = [...B_THREAD];
  await bootChat({ list_conversations: () => [CONVERSATION, B] });
  typeAndSend('Raconte');
  await waitFor(() => expect(calls('chat_stream')).toHaveLength(1));
  chat.fake.emit('chat:start', { ...id, content: '' });
  drawFrame();
}

const replyShown = () => useStore.getState().messages.find((m) => m.id === 'a1')?.content;

describe('a streaming reply', () => {
  it('changes the store once a frame, whatever the tokens between two frames', async () => {
    await streaming();
    let changes = 0;
    const off = useStore.subscribe(() => changes++);
    for (let i = 0; i < 1000; i++) chat.fake.emit('chat:token', { ...id, token: 'mot ' });
    expect(changes).toBe(0);
    expect(streamCache.get('a1')?.content).toBe('mot '.repeat(1000));
    drawFrame();
    expect(changes).toBe(1);
    expect(replyShown()).toBe('mot '.repeat(1000));
    // A frame with nothing new changes nothing.
    drawFrame();
    expect(changes).toBe(1);
    off();
  });

  it('ends with its final text even when no frame came after its last tokens', async () => {
    await streaming();
    chat.fake.emit('chat:token', { ...id, token: 'Fin' });
    chat.fake.emit('chat:done', { ...id, content: 'Fin.', truncated: false, cancelled: false });
    expect(replyShown()).toBe('Fin.');
    drawFrame();
    expect(replyShown()).toBe('Fin.');
  });

  it('left for another conversation before the frame, stays out of that thread and comes back whole', async () => {
    await streaming();
    chat.fake.emit('chat:token', { ...id, token: 'Il était ' });
    drawFrame();
    chat.fake.emit('chat:token', { ...id, token: 'une fois' });
    fireEvent.click(screen.getByText('Musées').closest('button') as HTMLElement);
    await waitFor(() => expect(useStore.getState().activeId).toBe('c2'));
    drawFrame();
    await waitFor(() => expect(thread()).toEqual([['user', 'Question B'], ['assistant', 'Réponse B.']]));
    chat.fake.emit('chat:token', { ...id, token: '.' });
    drawFrame();
    expect(thread()).toEqual([['user', 'Question B'], ['assistant', 'Réponse B.']]);
    fireEvent.click(screen.getByText(CONVERSATION.title).closest('button') as HTMLElement);
    await waitFor(() => expect(replyShown()).toBe('Il était une fois.'));
  });

  it('dropped by its failure before the frame is not drawn again', async () => {
    await streaming();
    chat.fake.emit('chat:token', { ...id, token: 'Début' });
    chat.fake.emit('chat:error', { ...id, error: 'boom', content: null, truncated: false });
    drawFrame();
    expect(replyShown()).toBeUndefined();
  });
});
