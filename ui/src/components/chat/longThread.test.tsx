// @vitest-environment jsdom
// A long conversation opened in a window of its own height: the thread draws what fills the
// view and a screen above it, earlier messages as the user scrolls toward them, in order and
// with the view kept in place; a turn started at once still has the whole thread.
import { act, cleanup, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { selectConversation } from '../../app/conversations';
import { useStore } from '../../store';
import { CONVERSATION } from '../../test/bootFixtures';
import { bootChat, calls, chat, deferred, listed, resetChat, typeAndSend } from '../../test/chatHarness';
import type { Message } from '../../types';

const VIEW = 600;
const QUESTION = 100;
const REPLY = 700;

// The layout the window gives: the thread's view is VIEW high, a question QUESTION and a reply
// REPLY (a short reply as high as a question), stacked.
const heightOf = (el: Element) =>
  el.classList.contains('message-user') ? QUESTION : el.textContent?.includes('longue') ? REPLY : QUESTION;
const tops = new WeakMap<Element, number>();
const contentHeight = (el: Element) => [...el.querySelectorAll('.message')].reduce((n, m) => n + heightOf(m), 0);
const isThread = (el: Element) => el.classList.contains('thread');
const saved: [string, PropertyDescriptor | undefined][] = [];
function fakeLayout(): void {
  const define = (name: string, d: PropertyDescriptor) => {
    saved.push([name, Object.getOwnPropertyDescriptor(HTMLElement.prototype, name)]);
    Object.defineProperty(HTMLElement.prototype, name, { configurable: true, ...d });
  };
  define('clientHeight', { get(this: HTMLElement) { return isThread(this) ? VIEW : 0; } });
  define('scrollHeight', { get(this: HTMLElement) { return isThread(this) ? contentHeight(this) : 0; } });
  define('scrollTop', {
    get(this: HTMLElement) { return tops.get(this) ?? 0; },
    set(this: HTMLElement, v: number) { tops.set(this, Math.max(0, Math.min(v, contentHeight(this) - VIEW))); },
  });
}

const message = (conversation: string, i: number, long = true): Message => ({
  id: `${conversation}-m${i}`, conversation_id: conversation, role: i % 2 ? 'assistant' : 'user',
  content: i % 2 ? (long ? `Réponse longue ${i}` : `Réponse ${i}`) : `Question ${i}`,
  created_at: `2026-01-01T${String(Math.floor(i / 3600)).padStart(2, '0')}:${String(Math.floor(i / 60) % 60).padStart(2, '0')}:${String(i % 60).padStart(2, '0')}+00:00`,
});
const conversation = (id: string, count: number, long = true) => {
  chat.stored.push(...Array.from({ length: count }, (_, i) => message(id, i, long)));
  return { ...CONVERSATION, id, title: id };
};

const threadEl = () => document.querySelector('.thread') as HTMLElement;
const drawn = () => [...document.querySelectorAll('.message')].map((m) => m.getAttribute('data-message-id'));
const lastOf = (id: string, n: number) => chat.stored.filter((m) => m.conversation_id === id).slice(-n).map((m) => m.id);
const frames = () => act(() => new Promise((r) => setTimeout(r, 80)));
async function scrollToTop(): Promise<void> {
  await act(async () => {
    threadEl().scrollTop = 0;
    threadEl().dispatchEvent(new Event('scroll'));
  });
  await frames();
}

let earlierRead: ReturnType<typeof deferred<void>> | null = null;
async function open(...list: ReturnType<typeof conversation>[]): Promise<void> {
  await bootChat({
    list_conversations: () => [CONVERSATION, ...list],
    list_messages: async (args) => {
      const all = chat.stored.filter((m) => m.conversation_id === args.conversationId);
      if (earlierRead && args.before !== undefined) await earlierRead.pending;
      return listed(all, args);
    },
  });
  // The start-up's own read of the first conversation ends before another is opened.
  await frames();
}

beforeEach(() => {
  resetChat();
  earlierRead = null;
  fakeLayout();
});
afterEach(() => {
  cleanup();
  for (const [name, d] of saved.splice(0).reverse()) {
    if (d) Object.defineProperty(HTMLElement.prototype, name, d);
    else delete (HTMLElement.prototype as unknown as Record<string, unknown>)[name];
  }
  delete window.__QUOREL__;
});

describe('a long thread in its window', () => {
  it('paints what fills the view, then a screen above it, and no more until the user scrolls up', async () => {
    await open(conversation('long', 2000));
    await act(() => selectConversation('long'));
    // The last reply fills the view; its question is the turn it answers.
    expect(drawn()).toEqual(lastOf('long', 2));
    // A screen above it: one more reply.
    await frames();
    expect(drawn()).toEqual(lastOf('long', 3));
    expect(threadEl().scrollTop).toBe(contentHeight(threadEl()) - VIEW);
    await frames();
    expect(drawn()).toEqual(lastOf('long', 3));
  });

  it('draws the earlier messages in order as the user scrolls up, keeping what is seen in place', async () => {
    await open(conversation('long', 2000));
    await act(() => selectConversation('long'));
    await frames();
    const before = drawn();
    const seen = before[0];
    await scrollToTop();
    const after = drawn();
    expect(after.length).toBeGreaterThan(before.length);
    expect(after.length).toBeLessThanOrEqual(before.length + 4);
    expect(after).toEqual(lastOf('long', after.length));
    // The message that was at the top stays where it was seen: above it, only what was added.
    const added = [...document.querySelectorAll('.message')].slice(0, after.length - before.length).reduce((n, m) => n + heightOf(m), 0);
    expect(after[after.length - before.length]).toBe(seen);
    expect(threadEl().scrollTop).toBe(added);
  });

  it('leaves the view where the user scrolled to when the earlier messages come', async () => {
    earlierRead = deferred<void>();
    await open(conversation('long', 2000));
    await act(() => selectConversation('long'));
    await frames();
    await scrollToTop();
    const [before, top] = [drawn(), threadEl().scrollTop];
    earlierRead.resolve();
    await waitFor(() => expect(useStore.getState().messages).toHaveLength(2000), { timeout: 10_000 });
    await frames();
    expect(drawn()).toEqual(before);
    expect(threadEl().scrollTop).toBe(top);
  });

  it('reaches the first message by scrolling up, every message drawn once and in order', async () => {
    await open(conversation('long', 60));
    await act(() => selectConversation('long'));
    await frames();
    for (let i = 0; i < 60 && drawn()[0] !== 'long-m0'; i++) await scrollToTop();
    expect(drawn()).toEqual(lastOf('long', 60));
  });

  it('draws a thread of short messages until the view and the screen above it are filled', async () => {
    await open(conversation('short', 40, false));
    await act(() => selectConversation('short'));
    expect(drawn().length * QUESTION).toBeGreaterThanOrEqual(VIEW);
    await frames();
    const n = drawn().length;
    expect(n * QUESTION).toBeGreaterThanOrEqual(2 * VIEW);
    expect(n * QUESTION).toBeLessThan(2 * VIEW + 17 * QUESTION);
    expect(drawn()).toEqual(lastOf('short', n));
  });

  it('draws the whole of a thread shorter than its view', async () => {
    await open(conversation('few', 3, false));
    await act(() => selectConversation('few'));
    await frames();
    expect(drawn()).toEqual(lastOf('few', 3));
  });

  it('sends a message typed before the earlier messages came with the whole thread, and draws it at the bottom', async () => {
    earlierRead = deferred<void>();
    await open(conversation('long', 2000));
    await act(() => selectConversation('long'));
    const lastReply = lastOf('long', 1)[0];
    typeAndSend('Et maintenant ?');
    await frames();
    expect(calls('chat_stream')).toHaveLength(0);
    earlierRead.resolve();
    await waitFor(() => expect(calls('chat_stream')).toHaveLength(1));
    const sent = calls('chat_stream')[0].messages as { role: string; content: string }[];
    expect(sent.filter((m) => m.role !== 'system')).toHaveLength(2001);
    expect(sent.at(-1)).toEqual({ role: 'user', content: 'Et maintenant ?' });
    await frames();
    expect(useStore.getState().messages).toHaveLength(2002);
    expect(drawn().slice(-3, -1)).toEqual([lastReply, useStore.getState().messages.at(-2)!.id]);
    expect(threadEl().scrollTop).toBe(contentHeight(threadEl()) - VIEW);
  });
});
