// The engine runs one reply at a time and takes the next one only once the running call has
// returned: a stopped reply ends with its "chat:done" a moment after Stop, and a call made sooner
// is refused. So a new turn, and each call, waits for the previous call's end, a few seconds at most.
import { call, type CommandArgs } from '../../native/commands';
import { carriesAttachments } from '../../chat/envelope';
import { comparisonKey, isCancellation } from '../../errors/friendlyError';
import { MESSAGE_CHARS } from '../../errors/nativeSentences';
import type { ChatMessageInput } from '../../types';
import { useStore } from '../../store';
import { temperatureOf } from './thread';
import { ENGINE_REQUESTS_PER_CALL, turn } from './turnState';
import { canStartTurn } from './work';

export const ENGINE_END_WAIT_MS = 5000;

/** A message the engine refuses as too long (counted in characters, as it counts), holding attached files. */
const tooLongWithAttachments = (m: ChatMessageInput): boolean =>
  m.content.length > MESSAGE_CHARS && [...m.content].length > MESSAGE_CHARS && carriesAttachments(m.content);

/** Waits for the engine's latest call to return, a few seconds at most; one that never returns is then waited for no more. */
export async function engineCallEnded(): Promise<void> {
  const previous = turn.engineCall;
  if (!previous) return;
  await new Promise<void>((resolve) => {
    const timer = setTimeout(resolve, ENGINE_END_WAIT_MS);
    void previous.then(() => {
      clearTimeout(timer);
      resolve();
    });
  });
  if (turn.engineCall === previous) turn.engineCall = null;
}

/**
 * Streams a reply at the user's temperature; an error shown for an earlier call no longer counts.
 * The call may make its budget of continuation requests, else as many as its requests allow:
 * once it reports the reply unfinished, it has made them all.
 */
export async function streamChat(args: Omit<CommandArgs<'chat_stream'>, 'temperature'>): Promise<string> {
  turn.errorShown = null;
  turn.about = { attached: args.messages.some(tooLongWithAttachments) };
  turn.allowance = args.continuationBudget ?? (args.continueMessageId ? ENGINE_REQUESTS_PER_CALL : ENGINE_REQUESTS_PER_CALL - 1);
  const temperature = temperatureOf(useStore.getState().settings.temperature);
  await engineCallEnded();
  const current = call('chat_stream', { ...args, temperature });
  const ended = current.then(() => {}, () => {});
  turn.engineCall = ended;
  void ended.then(() => {
    if (turn.engineCall === ended) turn.engineCall = null;
  });
  return current;
}

/**
 * A turn the user starts (send, regenerate, edit, resume) begins once the engine has ended its
 * latest call, so that the end of a reply just stopped cannot end the new turn's placeholder.
 * One turn waits at a time; a second request meanwhile is ignored, as while a reply streams.
 */
export function whenEngineIdle<A extends unknown[]>(start: (...args: A) => Promise<void>): (...args: A) => Promise<void> {
  return async (...args) => {
    if (turn.engineCall) {
      if (turn.awaitingEngine || !canStartTurn(useStore.getState().work)) return;
      turn.awaitingEngine = true;
      try {
        await engineCallEnded();
      } finally {
        turn.awaitingEngine = false;
      }
    }
    return start(...args);
  };
}

/** A chat cancellation is never shown: its mapped text says "annul" or its raw text "cancel". */
export const isChatCancellation = (raw: string, mapped: string) => isCancellation(mapped) || raw.toLowerCase().includes('cancel');

/** The engine's refusal while it still holds a reply. */
export const isEngineBusy = (error: unknown): boolean =>
  comparisonKey(String(error instanceof Error ? error.message : error ?? '')).includes('une reponse est deja en cours');
