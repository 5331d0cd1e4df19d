// The chat page's own state outside the store: what the running turn needs and nothing draws.
import type { Message } from '../../types';
import { beginTurn, forgetWork } from './work';

export const turn = {
  /** Incremented by every turn's start and by Stop; a turn whose token is no longer current is superseded. */
  token: 0,
  /** The token of the latest turn started: a stopped turn still holding it has no successor. */
  latest: 0,
  /** The token of the send between its start and its end (0 for none); a second Send is ignored. */
  sendLock: 0,
  /** Automatic continuations made for the current reply (0..8). */
  continuations: 0,
  /** The conversation whose compaction was wanted while a reply streamed, waiting for the next occasion. */
  pendingCompaction: null as string | null,
  /** The raw error text the "chat:error" handler has shown for the running call, if any. */
  errorShown: null as string | null,
  /** Settles when the engine's latest `chat_stream` call has returned. */
  engineCall: null as Promise<void> | null,
  /** A turn the user asked for waits for that call's end. */
  awaitingEngine: false,
  /** What an automatic compaction last failed on; the page does not ask again for the same. */
  failedAutoCompaction: null as string | null,
};

export const MAX_CONTINUATIONS = 8;
export const CANCELLED = 'génération annulée';

/** One turn of one conversation, from its start to its end. */
export interface TurnRun {
  readonly token: number;
  /** The conversation the turn works on (known once a new conversation is created). */
  conversationId: string;
  /** Stop or a newer turn came after it: it touches no shared state any more. */
  superseded(): boolean;
  /** A newer turn has started: the composer, the placeholders and the streaming state are that turn's. */
  overtaken(): boolean;
  /** Throws the cancellation when superseded; called after every awaited step. */
  check(): void;
}

/** A turn the user starts; it holds the work from its first step (preparing, or continuing for Resume). */
export function startTurn(conversationId: string, phase: 'preparing' | 'continuing' = 'preparing'): TurnRun {
  turn.latest = ++turn.token;
  const run = runWith(turn.token, conversationId);
  beginTurn(run, phase);
  return run;
}

/** An automatic continuation goes on with the turn of the reply it continues. */
export const continueTurn = (conversationId: string): TurnRun => runWith(turn.token, conversationId);

function runWith(token: number, conversationId: string): TurnRun {
  return {
    token,
    conversationId,
    superseded: () => token !== turn.token,
    overtaken: () => token !== turn.latest,
    check() {
      if (token !== turn.token) throw CANCELLED;
    },
  };
}

/** The pending compaction, when it was wanted for this conversation; one wanted for another is forgotten. */
export function pendingCompactionFor(conversationId: string | null): boolean {
  if (turn.pendingCompaction !== null && turn.pendingCompaction !== conversationId) turn.pendingCompaction = null;
  return turn.pendingCompaction !== null;
}

/** The latest known text of every streamed reply, kept across conversation switches. */
export const streamCache = new Map<string, Message>();

export function dropCachedConversation(conversationId: string): void {
  for (const [id, m] of streamCache) if (m.conversation_id === conversationId) streamCache.delete(id);
}

/** Forgets every turn and streamed reply, as after a factory reset: a send still running is
 * superseded and, as one overtaken, gives nothing back to the fresh composer. */
export function forgetTurns(): void {
  turn.latest = ++turn.token;
  turn.sendLock = 0;
  turn.continuations = 0;
  turn.pendingCompaction = null;
  turn.errorShown = null;
  turn.failedAutoCompaction = null;
  streamCache.clear();
  forgetWork();
}
