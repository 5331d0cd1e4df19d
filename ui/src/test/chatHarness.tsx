// The chat page against the scripted fake bridge: an installed model, one conversation, a store
// of messages the bridge answers from, and the user's typing. Shared by the chat turn tests.
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { expect } from 'vitest';
import { turn, streamCache } from '../app/chat/turnState';
import { preloadScreens } from '../components/lazyScreens';
import { Root } from '../components/Root';
import { useStore } from '../store';
import type { Message } from '../types';
import { CONVERSATION, installed, MODEL } from './bootFixtures';
import { createFakeBridge, installFakeBridge, type FakeBridge, type Handler } from './fakeBridge';
import { resetStore } from './resetStore';

export const READY = { running: true, ready: true, port: 8081, model_path: MODEL.path, binary_path: '/bin/llama-server' };

/** The bridge of the running test and the messages it has stored. */
export const chat = { fake: null as unknown as FakeBridge, stored: [] as Message[], nextId: 0 };

export const calls = (cmd: string) => chat.fake.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
export const thread = () => useStore.getState().messages.map((m) => [m.role, m.content]);
export const toasts = () => useStore.getState().toasts.map((t) => t.message);

/** What `list_messages` answers from a conversation's messages: its last ones, before one of them. */
export function listed(all: Message[], { last, before }: Record<string, unknown>): Message[] {
  if (typeof last !== 'number') return all;
  const end = typeof before === 'string' ? all.findIndex((m) => m.id === before) : all.length;
  return end < 0 ? [] : all.slice(Math.max(0, end - last), end);
}

/** What `update_message_content` does to a stored message: its text, and its state when given. */
export function updateStored({ id, content, unfinished }: Record<string, unknown>): null {
  chat.stored = chat.stored.map((m) => {
    if (m.id !== id) return m;
    if (typeof unfinished !== 'boolean') return { ...m, content: content as string };
    const { unfinished: _, ...rest } = m;
    return { ...rest, content: content as string, ...(unfinished ? { unfinished } : {}) };
  });
  return null;
}

export function resetChat(): void {
  resetStore();
  chat.stored = [];
  chat.nextId = 0;
  streamCache.clear();
  Object.assign(turn, { writing: null, about: {}, token: 0, latest: 0, sendLock: 0, continuations: 0, pendingCompaction: null, errorShown: null, engineCall: null, awaitingEngine: false, failedAutoCompaction: null });
}

export function chatHandlers(extra: Record<string, Handler> = {}): Record<string, Handler> {
  return {
    ...installed(),
    get_settings: () => ({ ui_lang: 'fr' }),
    runtime_status: () => READY,
    list_messages: (args) => listed(chat.stored.filter((m) => m.conversation_id === args.conversationId), args),
    add_user_message: ({ conversationId, content, localSources }) => {
      const n = ++chat.nextId;
      const m: Message = { id: `u${n}`, conversation_id: conversationId as string, role: 'user', content: content as string, created_at: `2026-01-01T00:00:${String(n).padStart(2, '0')}+00:00` };
      if (localSources) m.local_sources = localSources as Message['local_sources'];
      chat.stored.push(m);
      return m;
    },
    chat_stream: () => 'a1',
    rename_conversation: () => null,
    set_conversation_model: () => null,
    update_message_content: updateStored,
    delete_message: ({ id }) => {
      chat.stored = chat.stored.filter((m) => m.id !== id);
      return null;
    },
    stop_generation: () => null,
    ...extra,
  };
}

/** Starts the page; by default until the start-up model load has ended. */
export async function bootChat(extra: Record<string, Handler> = {}, o: { untilModelLoaded?: boolean } = {}): Promise<FakeBridge> {
  chat.fake = installFakeBridge(createFakeBridge(chatHandlers(extra)));
  render(<Root />);
  await waitFor(() => expect(useStore.getState().activeId).toBe(CONVERSATION.id));
  if (o.untilModelLoaded !== false) await waitFor(() => expect(useStore.getState().loadingModel).toBe(false));
  // The renderer's code arrives in the background once the first screen stands.
  await preloadScreens();
  return chat.fake;
}

export function typeAndSend(text: string): void {
  const box = screen.getByPlaceholderText('Demandez ce que vous voulez');
  fireEvent.change(box, { target: { value: text } });
  fireEvent.keyDown(box, { key: 'Enter' });
}

/** A command answer the test gives later: `pending` is what the handler returns. */
export function deferred<T = unknown>() {
  let resolve: (v: T) => void = () => {};
  let reject: (e: unknown) => void = () => {};
  const pending = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { pending, resolve, reject };
}
