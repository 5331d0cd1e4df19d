// Continuing an unfinished reply: by the page itself after "chat:done", when the engine reports
// the reply unfinished and the reply's budget of continuation requests is not spent, or by the
// user's Resume. Each continuation works on the reply's own conversation, and a failed one
// leaves the reply as it was: in the thread, unfinished, sent with the next request.
import { buildHistory, hasCompactableHistory, looksUnfinished, stripTrailingEllipsis } from '../../chat/history';
import { reachesCompaction } from '../../chat/contextUsage';
import { tr } from '../../i18n/useT';
import { call } from '../../native/commands';
import { useStore } from '../../store';
import type { ChatDoneEvent } from '../../types';
import { effectiveModel } from '../models/effectiveModel';
import { playDoneSound } from '../sound';
import { beforeAnchor, requestCompaction } from './compaction';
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

/** Puts a reply's new text in the store, the thread and the cache. */
function setReplyText(conversationId: string, messageId: string, text: string): void {
  call('update_message_content', { id: messageId, content: text }).catch(() => {});
  updateThreadOf(conversationId, (list) => list.map((m) => (m.id === messageId ? { ...m, content: text } : m)));
  const cached = streamCache.get(messageId);
  if (cached) streamCache.set(messageId, { ...cached, content: text });
}

/** Shortens a reply that ends in an ellipsis, in the store, the thread and the cache. */
function stripEllipsisOf(conversationId: string, messageId: string, text: string): string {
  const stripped = stripTrailingEllipsis(text);
  if (stripped !== text) setReplyText(conversationId, messageId, stripped);
  return stripped;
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
 * ends with its ellipsis again, so that it stays unfinished with its "Continuer". */
function failed(run: TurnRun, messageId: string, before: string): void {
  if (turn.continuing === messageId) turn.continuing = null;
  const now = replyTextOf(run.conversationId, messageId);
  const text = stripTrailingEllipsis(now.length > stripTrailingEllipsis(before).length ? now : before);
  if (text !== '' && `${text}...` !== now) setReplyText(run.conversationId, messageId, `${text}...`);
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
  stripEllipsisOf(run.conversationId, e.message_id, e.content);
  try {
    const thread = store().messages;
    const system = systemTextOf(run.conversationId);
    if (reachesCompaction(thread, system, store().settings.context_size) && hasCompactableHistory(beforeAnchor(thread, e.message_id))) {
      await requestCompaction({ auto: true, beforeMessageId: e.message_id });
      run.check();
    }
    if (!(await continueCall(run, e.message_id, MAX_CONTINUATIONS - turn.continuations))) finish();
  } catch {
    failed(run, e.message_id, e.content);
  }
}

async function resume(messageId: string): Promise<void> {
  const s = store();
  if (!canStartTurn(s.work) || s.loadingModel || !s.activeId) return;
  const m = s.messages.find((x) => x.id === messageId);
  if (!m || m.role !== 'assistant' || !looksUnfinished(m.content)) return;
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
    stripEllipsisOf(run.conversationId, messageId, m.content);
    if (!(await continueCall(run, messageId))) {
      failed(run, messageId, m.content);
    }
  } catch {
    failed(run, messageId, m.content);
  }
}

export const resumeReply = whenEngineIdle(resume);
