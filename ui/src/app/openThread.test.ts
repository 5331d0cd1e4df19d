// @vitest-environment jsdom
// Opening a long conversation: its last messages come first and are shown, the earlier ones
// follow in order; what the page added meanwhile stays after them, and a conversation left
// before they came is left alone.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useStore } from '../store';
import { CONVERSATION } from '../test/bootFixtures';
import { createFakeBridge, installFakeBridge, type FakeBridge } from '../test/fakeBridge';
import { resetStore } from '../test/resetStore';
import { listed } from '../test/chatHarness';
import type { Message } from '../types';
import { EARLIER_PAGE } from './chat/earlierMessages';
import { FIRST_MESSAGES, selectConversation } from './conversations';

const message = (conversation: string, i: number): Message => ({
  id: `${conversation}-m${i}`, conversation_id: conversation, role: i % 2 ? 'assistant' : 'user', content: `texte ${i}`,
  created_at: `2026-01-01T00:${String(Math.floor(i / 60) % 60).padStart(2, '0')}:${String(i % 60).padStart(2, '0')}+00:00`,
});
const threads: Record<string, Message[]> = {
  long: Array.from({ length: 2000 }, (_, i) => message('long', i)),
  short: Array.from({ length: 20 }, (_, i) => message('short', i)),
};
let bridge: FakeBridge;
let holdRest: Promise<void> | null = null;

beforeEach(() => {
  resetStore();
  holdRest = null;
  bridge = installFakeBridge(createFakeBridge({
    list_messages: async (args) => {
      if (args.before !== undefined && holdRest) await holdRest;
      return listed(threads[args.conversationId as string], args);
    },
  }));
  useStore.setState({ conversations: [{ ...CONVERSATION, id: 'long' }, { ...CONVERSATION, id: 'short' }] });
});
afterEach(() => {
  delete window.__QUOREL__;
});

const ids = () => useStore.getState().messages.map((m) => m.id);
const reads = () => bridge.calls.filter((c) => c.cmd === 'list_messages').map((c) => c.args);
// The earlier messages are read page by page, each after a frame.
const settle = () => new Promise((r) => setTimeout(r, 400));

describe('opening a long conversation', () => {
  it('shows its last messages first, then the whole thread in order', async () => {
    let rest = () => {};
    holdRest = new Promise((r) => (rest = r));
    await selectConversation('long');
    expect(useStore.getState().activeId).toBe('long');
    expect(ids()).toEqual(threads.long.slice(-FIRST_MESSAGES).map((m) => m.id));
    rest();
    await vi.waitFor(() => expect(ids()).toEqual(threads.long.map((m) => m.id)), { timeout: 10_000 });
    // Back from the first shown, page by page, to the start of the thread.
    const firsts = Array.from({ length: Math.ceil((2000 - FIRST_MESSAGES) / EARLIER_PAGE) }, (_, i) => 2000 - FIRST_MESSAGES - i * EARLIER_PAGE);
    expect(reads()).toEqual([{ conversationId: 'long', last: FIRST_MESSAGES },
      ...firsts.map((n) => ({ conversationId: 'long', last: EARLIER_PAGE, before: `long-m${n}` }))]);
  });

  it('keeps what the page added before the earlier messages came', async () => {
    let rest = () => {};
    holdRest = new Promise((r) => (rest = r));
    await selectConversation('long');
    const sent = { ...message('long', 2000), id: '__pending_user__1' };
    useStore.getState().updateMessages((l) => [...l, sent]);
    rest();
    await vi.waitFor(() => expect(ids()).toEqual([...threads.long.map((m) => m.id), sent.id]), { timeout: 10_000 });
  });

  it('leaves another conversation opened meanwhile as it is', async () => {
    let rest = () => {};
    holdRest = new Promise((r) => (rest = r));
    await selectConversation('long');
    holdRest = null;
    await selectConversation('short');
    rest();
    await settle();
    expect(ids()).toEqual(threads.short.map((m) => m.id));
  });

  it('opened again, shows each message once and in order', async () => {
    await selectConversation('long');
    await settle();
    await selectConversation('long');
    expect(ids()).toEqual(threads.long.slice(-FIRST_MESSAGES).map((m) => m.id));
    await vi.waitFor(() => expect(ids()).toEqual(threads.long.map((m) => m.id)), { timeout: 10_000 });
  });

  // A damaged store page among the earlier messages: the thread keeps what it read and the user
  // is told in the page's words, in the page's language, never in SQLite's.
  it.each([
    ['fr', 'La base locale est endommagée : ces données n’ont pas pu être lues.'],
    ['en', 'The local database is damaged: this data could not be read.'],
  ] as const)('tells an earlier page it cannot read, in %s', async (lang, sentence) => {
    useStore.setState((s) => ({ settings: { ...s.settings, ui_lang: lang } }));
    bridge.handlers.list_messages = async ({ conversationId, last, before }) => {
      if (before) throw 'database disk image is malformed';
      return threads[conversationId as string].slice(-(last as number));
    };
    await selectConversation('long');
    await vi.waitFor(() => expect(useStore.getState().toasts.map((t) => t.message)).toEqual([sentence]));
    expect(ids()).toEqual(threads.long.slice(-FIRST_MESSAGES).map((m) => m.id));
  });

  it('reads a short conversation once', async () => {
    await selectConversation('short');
    await settle();
    expect(ids()).toEqual(threads.short.map((m) => m.id));
    expect(reads()).toEqual([{ conversationId: 'short', last: FIRST_MESSAGES }]);
  });
});
