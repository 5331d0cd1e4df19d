// Continuing an unfinished reply: by the page itself after "chat:done" (up to 8 calls), or by
// the user's Resume. Each continuation works on the reply's own conversation.
import { buildHistory, hasCompactableHistory, looksUnfinished, needsContinuation, stripTrailingEllipsis } from '../../chat/history';
import { reachesCompaction } from '../../chat/contextUsage';
import { tr } from '../../i18n/useT';
import { call } from '../../native/commands';
import { useStore } from '../../store';
import type { ChatDoneEvent } from '../../types';
import { playDoneSound } from '../sound';
import { beforeAnchor, requestCompaction } from './compaction';
import { streamChat, whenEngineIdle } from './engine';
import { withoutBlankReplies } from './thread';
import { continueTurn, MAX_CONTINUATIONS, startTurn, streamCache, turn, type TurnRun } from './turnState';
import { isOpen, systemTextOf, threadOf, updateThreadOf } from './turnThread';
import { canStartTurn, replyEnded, turnContinues, turnFailed } from './work';

const store = useStore.getState;

function finish(): void {
  replyEnded();
  turn.continuations = 0;
  playDoneSound(store().settings);
}

/** Shortens a reply that ends in an ellipsis, in the store, the thread and the cache. */
function stripEllipsisOf(conversationId: string, messageId: string, text: string): string {
  const stripped = stripTrailingEllipsis(text);
  if (stripped === text) return text;
  call('update_message_content', { id: messageId, content: stripped }).catch(() => {});
  updateThreadOf(conversationId, (list) => list.map((m) => (m.id === messageId ? { ...m, content: stripped } : m)));
  const cached = streamCache.get(messageId);
  if (cached) streamCache.set(messageId, { ...cached, content: stripped });
  return stripped;
}

/** The continuation call; false when the reply's conversation holds no user message to continue from. */
async function continueCall(run: TurnRun, messageId: string): Promise<boolean> {
  const thread = withoutBlankReplies(await threadOf(run.conversationId));
  run.check();
  const history = buildHistory(thread, systemTextOf(run.conversationId));
  if (!history.some((m) => m.role === 'user')) return false;
  store().setStreaming(true, tr('app.statusGenerating'));
  store().setStreamingIds(run.conversationId, messageId);
  turnContinues(run);
  await streamChat({
    conversationId: run.conversationId,
    messages: history,
    imageDataUrls: null,
    continueMessageId: messageId,
  });
  return true;
}

function failed(run: TurnRun): void {
  if (run.superseded()) return;
  turnFailed(run);
  turn.continuations = 0;
  store().setStreaming(false);
  store().setStreamingIds(null, null);
}

export async function autoContinue(e: ChatDoneEvent): Promise<void> {
  const s = store();
  if (!needsContinuation(e.content, e.truncated) || turn.continuations >= MAX_CONTINUATIONS || !isOpen(e.conversation_id) || s.loadingModel) {
    finish();
    return;
  }
  turn.continuations += 1;
  const run = continueTurn(e.conversation_id);
  stripEllipsisOf(run.conversationId, e.message_id, e.content);
  try {
    const thread = store().messages;
    const system = systemTextOf(run.conversationId);
    if (reachesCompaction(thread, system, store().settings.context_size) && hasCompactableHistory(beforeAnchor(thread, e.message_id))) {
      await requestCompaction({ auto: true, beforeMessageId: e.message_id });
      run.check();
    }
    if (!(await continueCall(run, e.message_id))) finish();
  } catch {
    failed(run);
  }
}

async function resume(messageId: string): Promise<void> {
  const s = store();
  if (!canStartTurn(s.work) || s.loadingModel || !s.activeId) return;
  const m = s.messages.find((x) => x.id === messageId);
  if (!m || m.role !== 'assistant' || !looksUnfinished(m.content)) return;
  const run = startTurn(s.activeId, 'continuing');
  stripEllipsisOf(run.conversationId, messageId, m.content);
  turn.continuations = 0;
  try {
    if (!(await continueCall(run, messageId))) turnFailed(run);
  } catch {
    failed(run);
  }
}

export const resumeReply = whenEngineIdle(resume);
