// Continuing an unfinished reply: by the page itself after "chat:done", when the engine reports
// the reply unfinished and the reply's budget of continuation requests is not spent, or by the
// user's Resume of a reply the engine recorded cut. Each continuation works on the reply's own
// conversation, and a failed one leaves the reply as it was: in the thread, unfinished, sent with
// the next request. The engine takes the reply's cut mark off itself.
import { buildHistory, hasCompactableHistory } from '../../chat/history';
import { reachesCompaction } from '../../chat/contextUsage';
import { tr } from '../../i18n/useT';
import { useStore } from '../../store';
import type { ChatDoneEvent } from '../../types';
import { effectiveModel } from '../models/effectiveModel';
import { playDoneSound } from '../sound';
import { beforeAnchor, requestCompaction } from './compaction';
import { saveReply } from './replySave';
import { streamChat, whenEngineIdle } from './engine';
import { ensureModelLoaded } from './model';
import { withoutBlankReplies } from './thread';
import { MAX_CONTINUATIONS, streamCache, turn, type TurnRun } from './turnState';
import { isOpen, systemTextOf, threadOf, updateThreadOf } from './turnThread';
import { canStartTurn, continueTurn, replyEnded, startTurn, turnContinues, turnFailed } from './work';

const store = useStore.getState;

function finish(): void {
  replyEnded();
  turn.continuations = 0;
  playDoneSound(store().settings);
}

/** The mark a cut reply ends with, as the engine stores it. */
const CUT_MARK = '...';

/** Puts a reply's new text, cut, in the store, the thread and the cache. */
function setCutReplyText(conversationId: string, messageId: string, text: string): void {
  saveReply({ id: messageId, content: text, unfinished: true }).catch(() => {});
  updateThreadOf(conversationId, (list) => list.map((m) => (m.id === messageId ? { ...m, content: text, unfinished: true } : m)));
  const cached = streamCache.get(messageId);
  if (cached) streamCache.set(messageId, { ...cached, content: text, unfinished: true });
}

/** The continuation call; false when the reply's conversation holds no user message to continue from. */
async function continueCall(run: TurnRun, messageId: string, continuationBudget?: number): Promise<boolean> {
  const thread = withoutBlankReplies(await threadOf(run.conversationId));
  run.check();
  const history = buildHistory(thread, systemTextOf(run.conversationId));
  if (!history.some((m) => m.role === 'user')) return false;
  store().setStreaming(true, tr('app.statusGenerating'));
  store().setStreamingIds(run.conversationId, messageId);
  turnContinues(run);
  turn.continuing = messageId;
  await streamChat({
    conversationId: run.conversationId,
    messages: history,
    imageDataUrls: null,
    continueMessageId: messageId,
    ...(continuationBudget !== undefined ? { continuationBudget } : {}),
  });
  return true;
}

/** The text of a reply as the page last had it: the thread's or the cache's, the longer one. */
function replyTextOf(conversationId: string, messageId: string): string {
  const shown = isOpen(conversationId) ? store().messages.find((m) => m.id === messageId)?.content ?? '' : '';
  const cached = streamCache.get(messageId)?.content ?? '';
  return cached.length > shown.length ? cached : shown;
}

/** A continuation that failed: the reply keeps its text, with what the failed call added, and
 * ends with its cut mark again, so that it stays unfinished with its "Continuer". */
function failed(run: TurnRun, messageId: string): void {
  if (turn.continuing === messageId) turn.continuing = null;
  const now = replyTextOf(run.conversationId, messageId);
  if (now.trim() !== '' && !now.endsWith(CUT_MARK)) setCutReplyText(run.conversationId, messageId, `${now.trimEnd()}${CUT_MARK}`);
  if (run.superseded()) return;
  turnFailed(run);
  turn.continuations = 0;
  store().setStreaming(false);
  store().setStreamingIds(null, null);
}

export async function autoContinue(e: ChatDoneEvent): Promise<void> {
  const s = store();
  if (!e.truncated || turn.continuations >= MAX_CONTINUATIONS || !isOpen(e.conversation_id) || s.loadingModel) {
    finish();
    return;
  }
  const run = continueTurn(e.conversation_id);
  try {
    const thread = store().messages;
    const system = systemTextOf(run.conversationId);
    if (reachesCompaction(thread, system, store().settings.context_size) && hasCompactableHistory(beforeAnchor(thread, e.message_id))) {
      await requestCompaction({ auto: true, beforeMessageId: e.message_id });
      run.check();
    }
    if (!(await continueCall(run, e.message_id, MAX_CONTINUATIONS - turn.continuations))) finish();
  } catch {
    failed(run, e.message_id);
  }
}

async function resume(messageId: string): Promise<void> {
  const s = store();
  if (!canStartTurn(s.work) || s.loadingModel || !s.activeId) return;
  const m = s.messages.find((x) => x.id === messageId);
  if (!m || m.role !== 'assistant' || !m.unfinished) return;
  const model = effectiveModel(s);
  if (!model) {
    s.pushToast('error', tr('app.toastNeedModelChat'));
    return;
  }
  const run = startTurn(s.activeId, 'continuing');
  turn.continuations = 0;
  try {
    // As a send, an edit or a regenerate: the server may have stopped since the reply was cut.
    await ensureModelLoaded(model);
    run.check();
    if (!(await continueCall(run, messageId))) failed(run, messageId);
  } catch {
    failed(run, messageId);
  }
}

export const resumeReply = whenEngineIdle(resume);
