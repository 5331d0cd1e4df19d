// The chat events merged into the thread. The stream cache and the streaming ids follow every
// event; the thread changes only for the open conversation.
import { recordServerCount } from '../../chat/contextUsage';
import { friendlyError } from '../../errors/friendlyError';
import { EMPTY_REPLY } from '../../errors/nativeSentences';
import { useStore } from '../../store';
import { selectLang } from '../../store/slices/settings/selectors';
import type { ChatCompactedEvent, ChatDoneEvent, ChatErrorEvent, ChatStartEvent, ChatTokenEvent, Message } from '../../types';
import { isBlank } from '../../util/text';
import { nowRfc3339 } from '../../util/time';
import { playDoneSound } from '../sound';
import { autoContinue } from './continue';
import { insertSummary } from './compaction';
import { isChatCancellation } from './engine';
import { refreshRuntime } from './model';
import { isPending, upsert } from './thread';
import { showAtNextFrame } from './replyFrames';
import { MAX_CONTINUATIONS, streamCache, turn } from './turnState';
import { isOpen } from './turnThread';
import { replyEnded } from './work';

const store = useStore.getState;

const inThread = (id: string) => store().messages.find((m) => m.id === id);

function reply(id: string, conversationId: string, content: string, createdAt: string, unfinished = false): Message {
  return { id, conversation_id: conversationId, role: 'assistant', content, created_at: createdAt, ...(unfinished ? { unfinished } : {}) };
}

export function onChatStart(e: ChatStartEvent): void {
  turn.writing = e.message_id;
  store().setStreamingIds(e.conversation_id, e.message_id);
  const cached = streamCache.get(e.message_id);
  const shown = isOpen(e.conversation_id) ? inThread(e.message_id) : undefined;
  // The engine's text: a continued reply goes on without its cut mark.
  const m = reply(e.message_id, e.conversation_id, e.content ?? '', cached?.created_at ?? shown?.created_at ?? nowRfc3339());
  streamCache.set(m.id, m);
  if (!isOpen(e.conversation_id)) return;
  store().updateMessages((list) => {
    const kept = list.filter((x) => !isPending(x.id));
    const old = kept.find((x) => x.id === m.id);
    return upsert(kept, old && m.content === '' ? { ...m, content: old.content } : m);
  });
}

export function onChatToken(e: ChatTokenEvent): void {
  const cached = streamCache.get(e.message_id);
  const shown = isOpen(e.conversation_id) ? inThread(e.message_id) : undefined;
  const a = cached?.content ?? '';
  const b = shown?.content ?? '';
  const m = reply(e.message_id, e.conversation_id, (b.length > a.length ? b : a) + e.token, cached?.created_at ?? shown?.created_at ?? nowRfc3339());
  streamCache.set(m.id, m);
  if (isOpen(e.conversation_id)) showAtNextFrame(m.id);
}

export function onChatDone(e: ChatDoneEvent): void {
  const s = store();
  s.setStreamingIds(null, null);
  if (turn.writing === e.message_id) turn.writing = null;
  if (turn.continuing === e.message_id) turn.continuing = null;
  if (isBlank(e.content)) {
    streamCache.delete(e.message_id);
    if (isOpen(e.conversation_id)) s.updateMessages((list) => list.filter((m) => m.id !== e.message_id));
    s.setStreaming(false);
    replyEnded();
    if (!e.cancelled && isOpen(e.conversation_id)) s.pushToast('error', EMPTY_REPLY[selectLang(s)]);
    return;
  }
  recordServerCount(e.message_id, e.usage);
  const cached = streamCache.get(e.message_id);
  const m = reply(e.message_id, e.conversation_id, e.content, cached?.created_at ?? inThread(e.message_id)?.created_at ?? nowRfc3339(), e.unfinished);
  streamCache.set(m.id, m);
  s.setStreaming(false);
  if (isOpen(e.conversation_id)) s.updateMessages((list) => upsert(list.filter((x) => !isPending(x.id)), m));
  if (e.cancelled) {
    replyEnded();
    turn.continuations = 0;
    return;
  }
  // The engine's verdict: a reply it reports unfinished has had every continuation request its
  // call allowed; the page goes on only within the reply's budget, and not once the reply has
  // filled the context (continuing it then needs a larger one: the user's "Continuer").
  if (e.truncated && !(e.usage && e.usage.used >= e.usage.total)) {
    turn.continuations = Math.min(MAX_CONTINUATIONS, turn.continuations + turn.allowance);
    turn.pendingCompaction = null;
    void autoContinue(e);
    return;
  }
  replyEnded();
  turn.continuations = 0;
  playDoneSound(store().settings);
  if (!isOpen(e.conversation_id)) store().markUnread(e.conversation_id);
}

/** The text the engine kept of a reply cut by its failure (ended with its ellipsis), or null. A
 * reply that was being continued is kept in any case, as the page had it. */
function keptReply(e: ChatErrorEvent): Message | null {
  if (!e.message_id) return null;
  if (isBlank(e.content)) {
    const continued = turn.continuing === e.message_id ? (streamCache.get(e.message_id) ?? inThread(e.message_id)) : undefined;
    if (continued && !isBlank(continued.content)) return continued;
    streamCache.delete(e.message_id);
    return null;
  }
  const createdAt = streamCache.get(e.message_id)?.created_at ?? inThread(e.message_id)?.created_at ?? nowRfc3339();
  // Kept cut, unless the store refused a finished reply.
  const m = reply(e.message_id, e.conversation_id, e.content!, createdAt, e.truncated === true);
  if (e.unsaved) m.unsaved = true;
  streamCache.set(m.id, m);
  return m;
}

export function onChatError(e: ChatErrorEvent): void {
  const s = store();
  s.setStreamingIds(null, null);
  if (turn.writing === e.message_id) turn.writing = null;
  // A reply cut short stays, as an interrupted one the user may continue; it is not continued
  // by itself, since the engine that would continue it has just failed.
  const kept = keptReply(e);
  s.setStreaming(false);
  replyEnded();
  s.setError(null);
  s.updateMessages((list) => {
    const rest = list.filter((m) => !isPending(m.id) && (kept !== null || m.id !== e.message_id));
    return kept && isOpen(e.conversation_id) ? upsert(rest, kept) : rest;
  });
  // The failure may be the server's end: the footer and the composer follow what it says now.
  refreshRuntime();
  if (!isOpen(e.conversation_id)) return;
  const mapped = friendlyError(e.error, turn.about);
  turn.errorShown = e.error;
  if (!isChatCancellation(e.error, mapped)) s.pushToast('error', mapped);
}

export function onChatCompacted(e: ChatCompactedEvent): void {
  if (isOpen(e.conversation_id)) insertSummary(e.message);
}
