// The running turn's record, outside the store: what the turn steps and the work state need and
// nothing draws. Only the work state (work.ts) and the turn steps above it change it.
import type { About } from '../../errors/nativeSentences';
import type { Message } from '../../types';

/** Continuation requests one reply may cost in all, the engine's passes and the page's calls together. */
export const MAX_CONTINUATIONS = 8;
/** Requests the engine makes at most in one call; a new reply's first one is no continuation. */
export const ENGINE_REQUESTS_PER_CALL = 8;
export const CANCELLED = 'génération annulée';

export const turn = {
  /** Incremented by every turn's start and by Stop; a turn whose token is no longer current is superseded. */
  token: 0,
  /** The token of the latest turn started: a stopped turn still holding it has no successor. */
  latest: 0,
  /** The token of the send between its start and its end (0 for none); a second Send is ignored. */
  sendLock: 0,
  /** Continuation requests already spent on the current reply (0..8). */
  continuations: 0,
  /** Continuation requests the engine's latest call may make: all spent when it reports the reply unfinished. */
  allowance: ENGINE_REQUESTS_PER_CALL - 1,
  /** The reply the engine writes, from its "chat:start" to its "chat:done" or "chat:error". */
  writing: null as string | null,
  /** The reply the latest continuation call works on: its failure never takes it out of the thread. */
  continuing: null as string | null,
  /** The conversation whose compaction was wanted while a reply streamed, waiting for the next occasion. */
  pendingCompaction: null as string | null,
  /** What the failures of the engine's latest call are about, as only the page knows it. */
  about: {} as About,
  /** The raw error text the "chat:error" handler has shown for the running call, if any. */
  errorShown: null as string | null,
  /** Settles when the engine's latest `chat_stream` call has returned. */
  engineCall: null as Promise<void> | null,
  /** A turn the user asked for waits for that call's end. */
  awaitingEngine: false,
  /** What an automatic compaction last failed on; the page does not ask again for the same. */
  failedAutoCompaction: null as string | null,
  /** The user stopped the compaction that holds the work: its failure is no news. */
  compactionStopped: false,
};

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

export function runWith(token: number, conversationId: string): TurnRun {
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
