// Continuing an unfinished reply: by the page itself after "chat:done" (up to 8 calls), or by
// the user's Resume.
import { buildHistory, hasCompactableHistory, looksUnfinished, needsContinuation, stripTrailingEllipsis } from '../../chat/history';
import { reachesCompaction } from '../../chat/contextUsage';
import { tr } from '../../i18n/useT';
import { call } from '../../native/commands';
import { useStore } from '../../store';
import type { ChatDoneEvent } from '../../types';
import { playDoneSound } from '../sound';
import { beforeAnchor, openSystemText, requestCompaction } from './compaction';
import { temperatureOf, withoutBlankReplies } from './thread';
import { MAX_CONTINUATIONS, streamCache, turn } from './turnState';

const store = useStore.getState;

function finish(): void {
  turn.continuations = 0;
  playDoneSound(store().settings);
}

/** Shortens a reply that ends in an ellipsis, in the store, the thread and the cache. */
function stripEllipsisOf(messageId: string, text: string): string {
  const stripped = stripTrailingEllipsis(text);
  if (stripped === text) return text;
  call('update_message_content', { id: messageId, content: stripped }).catch(() => {});
  store().updateMessages((list) => list.map((m) => (m.id === messageId ? { ...m, content: stripped } : m)));
  const cached = streamCache.get(messageId);
  if (cached) streamCache.set(messageId, { ...cached, content: stripped });
  return stripped;
}

function continueCall(conversationId: string, messageId: string): Promise<void> | null {
  const s = store();
  const history = buildHistory(withoutBlankReplies(s.messages), openSystemText(s));
  if (!history.some((m) => m.role === 'user')) return null;
  s.setStreaming(true, tr('app.statusGenerating'));
  s.setStreamingIds(conversationId, messageId);
  turn.errorShown = null;
  return call('chat_stream', {
    conversationId,
    messages: history,
    temperature: temperatureOf(s.settings.temperature),
    imageDataUrls: null,
    continueMessageId: messageId,
  }).then(() => {});
}

function failed(): void {
  turn.continuations = 0;
  store().setStreaming(false);
  store().setStreamingIds(null, null);
}

export async function autoContinue(e: ChatDoneEvent): Promise<void> {
  const s = store();
  if (!needsContinuation(e.content, e.truncated) || turn.continuations >= MAX_CONTINUATIONS || s.activeId !== e.conversation_id || s.loadingModel) {
    finish();
    return;
  }
  turn.continuations += 1;
  stripEllipsisOf(e.message_id, e.content);
  try {
    const thread = store().messages;
    const system = openSystemText();
    if (reachesCompaction(thread, system, store().settings.context_size) && hasCompactableHistory(beforeAnchor(thread, e.message_id))) {
      await requestCompaction({ auto: true, beforeMessageId: e.message_id });
    }
    const running = continueCall(e.conversation_id, e.message_id);
    if (!running) {
      finish();
      return;
    }
    await running;
  } catch {
    failed();
  }
}

export async function resumeReply(messageId: string): Promise<void> {
  const s = store();
  if (s.streaming || s.loadingModel || !s.activeId) return;
  const m = s.messages.find((x) => x.id === messageId);
  if (!m || m.role !== 'assistant' || !looksUnfinished(m.content)) return;
  stripEllipsisOf(messageId, m.content);
  turn.continuations = 0;
  try {
    await continueCall(s.activeId, messageId);
  } catch {
    failed();
  }
}
