// The chat page's own state outside the store: what the running turn needs and nothing draws.
import type { Message } from '../../types';

export const turn = {
  /** Incremented by every send and by Stop; a send whose token is no longer current is superseded. */
  token: 0,
  /** A send is between its start and its end; a second Send is ignored. */
  locked: false,
  /** Automatic continuations made for the current reply (0..8). */
  continuations: 0,
  /** A compaction was wanted while a reply streamed and waits for the next occasion. */
  pendingCompaction: false,
  /** The raw error text the "chat:error" handler has shown for the running call, if any. */
  errorShown: null as string | null,
};

export const MAX_CONTINUATIONS = 8;
export const CANCELLED = 'génération annulée';

/** The latest known text of every streamed reply, kept across conversation switches. */
export const streamCache = new Map<string, Message>();

export function dropCachedConversation(conversationId: string): void {
  for (const [id, m] of streamCache) if (m.conversation_id === conversationId) streamCache.delete(id);
}

/** Forgets every turn and streamed reply, as after a factory reset: a send still running is superseded. */
export function forgetTurns(): void {
  turn.token += 1;
  turn.locked = false;
  turn.continuations = 0;
  turn.pendingCompaction = false;
  turn.errorShown = null;
  streamCache.clear();
}
