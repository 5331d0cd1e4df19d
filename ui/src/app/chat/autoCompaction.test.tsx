// @vitest-environment jsdom
// The page's own compaction, asked for when the context nears its end: a failure that leaves the
// context full is told once; the refusals of the ordinary course say nothing.
import { cleanup, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CONVERSATION } from '../../test/bootFixtures';
import { bootChat, calls, chat, resetChat, toasts } from '../../test/chatHarness';
import type { Message } from '../../types';

vi.mock('../sound', () => ({ playDoneSound: vi.fn() }));

const msg = (id: string, role: Message['role'], content: string, at: string): Message =>
  ({ id, conversation_id: CONVERSATION.id, role, content, created_at: `2025-12-01T00:00:${at}+00:00` });
/** Two of these fill more than 90% of the smallest context (8192 estimated tokens). */
const LONG = (c: string) => c.repeat(12_000);
const tick = () => new Promise((r) => setTimeout(r, 50));

beforeEach(resetChat);
afterEach(() => {
  cleanup();
  delete window.__QUOREL__;
});

describe('an automatic compaction', () => {
  it.each([
    ['compactage impossible (discussion trop longue pour le contexte du modèle. Compactez-la, ou augmentez le contexte dans Réglages, puis réessayez.)', true],
    ['compactage impossible (réponse inachevée du modèle)', true],
    ['pas assez de messages à compacter', false],
    ['réponse incomplète : compactage reporté', false],
    ['un compactage est déjà en cours', false],
  ])('that fails with %j is told: %s', async (error, told) => {
    chat.stored = [msg('u0', 'user', LONG('a'), '01'), msg('a0', 'assistant', LONG('b') + '.', '02')];
    await bootChat({ get_settings: () => ({ ui_lang: 'fr', context_size: '8192' }), compact_chat: () => Promise.reject(error) });
    await waitFor(() => expect(calls('compact_chat')).toHaveLength(1));
    await tick();
    expect(toasts().length > 0).toBe(told);
    // Once: the watcher does not ask again for the same history.
    await tick();
    expect(calls('compact_chat')).toHaveLength(1);
  });
});
