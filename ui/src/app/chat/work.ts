// The one state of the conversations' work: which conversation's turn or compaction holds the
// engine, and at which step. The composer (send, stop, its label and tooltip), the sidebar's
// actions on a conversation, the settings that restart the server and the turns themselves read
// it; only these transitions change it. A turn holds it with its token: a superseded turn (Stop,
// or a newer turn) changes nothing.
//
// | from                              | on                                              | to            |
// |-----------------------------------|-------------------------------------------------|---------------|
// | idle, stopping                    | send, edit or regenerate starts (token t)       | preparing t   |
// | idle, stopping                    | Resume (token t)                                | continuing t  |
// | preparing t                       | t hands its messages to the engine              | streaming t   |
// | streaming t, continuing t         | "chat:done" of a reply to continue              | continuing t  |
// | streaming, continuing             | "chat:done" finished or cancelled, "chat:error" | idle          |
// | preparing t, streaming t, cont. t | t fails (not superseded)                        | idle          |
// | preparing, streaming, continuing  | Stop, the conversation deleted, a restart       | stopping      |
// | stopping                          | the engine's latest call has returned           | idle          |
// | idle, stopping                    | a compaction starts outside a turn              | compacting    |
// | compacting                        | that compaction ends                            | idle          |
// | any                               | factory reset                                   | idle          |
//
// A compaction a turn asks for (before its engine call or a continuation) is part of that turn.
//
// The chat modules stand in one direction: the events and the turn steps (send, turns,
// continue, compaction) above, the engine's calls (engine.ts) below them, then this work state
// with the turn's record (turnState.ts) and the thread helpers at the bottom.
import { useStore } from '../../store';
import { IDLE_WORK, type Work } from '../../store/slices/chat/state';
import { runWith, streamCache, turn, type TurnRun } from './turnState';

const store = useStore.getState;
const workNow = (): Work => store().work;
const change = (work: Work) => store().setWork(work);

/** A turn holds the work: it can be stopped, and no other turn or compaction starts. */
export const turnRuns = (w: Work): boolean => w.phase === 'preparing' || w.phase === 'streaming' || w.phase === 'continuing';
/** A turn may start: nothing holds the work (a stopped reply still ending is waited for by the turn). */
export const canStartTurn = (w: Work): boolean => w.phase === 'idle' || w.phase === 'stopping';
/** The conversation's turn runs: Stop applies to it. */
export const turnRunsIn = (w: Work, conversationId: string | null): boolean =>
  conversationId !== null && turnRuns(w) && w.conversationId === conversationId;
/** A compaction outside a turn holds the conversation's composer. */
export const compactionRunsIn = (w: Work, conversationId: string | null): boolean =>
  conversationId !== null && w.phase === 'compacting' && w.conversationId === conversationId;
/** Stop applies to the conversation: its turn runs, or its compaction holds the composer. */
export const stoppableIn = (w: Work, conversationId: string | null): boolean =>
  turnRunsIn(w, conversationId) || compactionRunsIn(w, conversationId);

const holds = (run: TurnRun) => !run.superseded() && workNow().token === run.token && turnRuns(workNow());

/** A turn the user starts; it holds the work from its first step (preparing, or continuing for Resume). */
export function startTurn(conversationId: string, phase: 'preparing' | 'continuing' = 'preparing'): TurnRun {
  turn.latest = ++turn.token;
  const run = runWith(turn.token, conversationId);
  change({ phase, conversationId: run.conversationId, token: run.token });
  return run;
}

/** An automatic continuation goes on with the turn of the reply it continues. */
export const continueTurn = (conversationId: string): TurnRun => runWith(turn.token, conversationId);

/** A send that created its conversation works on it from now on. */
export function turnOpened(run: TurnRun): void {
  if (holds(run)) change({ ...workNow(), conversationId: run.conversationId });
}

export function turnStreams(run: TurnRun): void {
  if (holds(run)) change({ ...workNow(), phase: 'streaming' });
}

/** A continuation goes on with its reply's turn; one of a reply no turn holds (any more) takes the idle work. */
export function turnContinues(run: TurnRun): void {
  if (holds(run) || (!run.superseded() && workNow().phase === 'idle')) change({ phase: 'continuing', conversationId: run.conversationId, token: run.token });
}

export function turnFailed(run: TurnRun): void {
  if (holds(run)) change(IDLE_WORK);
}

/** A turn's routine has returned: one that never reached the engine (refused on the way) holds nothing. */
export function turnReturned(run: TurnRun): void {
  if (holds(run) && workNow().phase === 'preparing') change(IDLE_WORK);
}

/** The engine ended the reply ("chat:done" with nothing to continue, or "chat:error"). */
export function replyEnded(): void {
  const w = workNow();
  if (w.phase === 'streaming' || w.phase === 'continuing') change(IDLE_WORK);
}

/** Stop: the turn holds the work no more; it is idle once `callEnded` (the engine's call) settles. */
export function turnStopping(conversationId: string, token: number, callEnded: Promise<void>): void {
  change({ phase: 'stopping', conversationId, token });
  void callEnded.then(() => {
    const w = workNow();
    if (w.phase === 'stopping' && w.token === token) change(IDLE_WORK);
  });
}

/** A compaction outside a turn takes the work when nothing holds it; true when it did. */
export function beginCompaction(conversationId: string): boolean {
  if (!canStartTurn(workNow())) return false;
  turn.compactionStopped = false;
  change({ phase: 'compacting', conversationId, token: 0 });
  return true;
}

/** Stop on a compaction outside a turn: its end, whatever it says, is the user's doing. */
export function compactionStopping(): void {
  if (workNow().phase === 'compacting') turn.compactionStopped = true;
}

export function compactionEnded(): void {
  if (workNow().phase === 'compacting') change(IDLE_WORK);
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
  change(IDLE_WORK);
}

/** Resolves once nothing holds the work. */
export function untilWorkIdle(): Promise<void> {
  return new Promise((resolve) => {
    if (workNow().phase === 'idle') return resolve();
    const stop = useStore.subscribe((s) => {
      if (s.work.phase !== 'idle') return;
      stop();
      resolve();
    });
  });
}
