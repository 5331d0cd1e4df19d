// Stop, regenerate, edit and delete of the last turn. Each works on the conversation it was
// asked in, whichever one the user opens meanwhile.
import { editAttachEnvelope, parseAttachEnvelope } from '../../chat/envelope';
import { buildHistory } from '../../chat/history';
import { tr } from '../../i18n/useT';
import { call } from '../../native/commands';
import { useStore } from '../../store';
import type { Message } from '../../types';
import { isBlank } from '../../util/text';
import { effectiveModel } from '../models/effectiveModel';
import { loadProjectFolders } from '../projectContext';
import { requestCompaction } from './compaction';
import { lookupLocalContext, withWebContext } from './context';
import { engineCallEnded, streamChat, whenEngineIdle } from './engine';
import { ensureModelLoaded } from './model';
import { reportTurnFailure, turnHistory } from './send';
import { isPending, lastIndexWhere, placeholderFor, withoutBlankReplies, withoutPending } from './thread';
import { pendingCompactionFor, streamCache, turn, type TurnRun } from './turnState';
import { isOpen, systemTextOf, threadOf, updateThreadOf } from './turnThread';
import {
  canStartTurn, compactionRunsIn, compactionStopping, startTurn, turnRuns, turnRunsIn, turnReturned, turnStopping, turnStreams, untilWorkIdle,
} from './work';

const store = useStore.getState;

/** Stops the conversation's turn, whichever conversation is open; resolves once the engine's call has
 * returned, so that nothing the engine writes afterwards lands after what the caller does next. */
export async function stopTurnOf(conversationId: string): Promise<void> {
  const s = store();
  if (compactionRunsIn(s.work, conversationId)) {
    // The engine's stop ends a compaction as it ends a reply; the compaction then lets the work
    // go, and a continuation that waited for it goes no further.
    turn.token += 1;
    compactionStopping();
    await call('stop_generation').then(() => {}, () => {});
    return;
  }
  if (!turnRunsIn(s.work, conversationId)) return;
  turn.token += 1;
  turn.sendLock = 0;
  // The engine's stop ends whatever the turn is at: its reply, or the compaction it asked for.
  const stopped = call('stop_generation').then(() => {}, () => {});
  s.setStreaming(false);
  updateThreadOf(conversationId, (list) => list.filter((m) => !isPending(m.id)));
  s.setStreamingIds(null, null);
  turnStopping(conversationId, turn.token, engineCallEnded());
  if (pendingCompactionFor(store().activeId) && isOpen(conversationId)) void requestCompaction({ auto: true });
  await stopped;
  await engineCallEnded();
}

/** The composer's Stop and Escape: the open conversation's turn. */
export function stopReply(): void {
  const id = store().activeId;
  if (id) void stopTurnOf(id);
}

/** Before the server restarts: the running turn is stopped (its text kept, as by Stop) and
 * whatever holds the work (the stopped reply's end, a compaction) is waited for. */
export async function settleWork(): Promise<void> {
  const w = store().work;
  if (w.conversationId !== null && turnRuns(w)) await stopTurnOf(w.conversationId);
  await untilWorkIdle();
}

const busy = () => {
  const s = store();
  return !canStartTurn(s.work) || s.loadingModel || !s.activeId;
};

/** Deletes a message and everything after it; false when a deletion fails (the thread is then left as it was). */
async function deleteFrom(conversationId: string, thread: Message[], index: number): Promise<boolean> {
  for (const m of thread.slice(index)) {
    if (!isPending(m.id)) {
      try {
        await call('delete_message', { id: m.id });
      } catch {
        return false;
      }
    }
    streamCache.delete(m.id);
  }
  const gone = new Set(thread.slice(index).map((m) => m.id));
  updateThreadOf(conversationId, (list) => withoutBlankReplies(list.filter((m) => !gone.has(m.id))));
  store().clearStatus();
  return true;
}

const isLastUser = (thread: Message[], id: string) => {
  const i = lastIndexWhere(thread, (m) => m.role === 'user');
  return i >= 0 && thread[i].id === id ? i : -1;
};

/** The empty reply that shows the turn until its first event, in the turn's conversation. */
function showPlaceholder(run: TurnRun): string {
  const placeholder = placeholderFor(run.conversationId);
  updateThreadOf(run.conversationId, (list) => [...list, placeholder]);
  return placeholder.id;
}

async function regenerate(messageId: string): Promise<void> {
  if (busy()) return;
  const s = store();
  const thread = withoutBlankReplies(s.messages);
  const i = lastIndexWhere(thread, (m) => m.role === 'assistant' && !isBlank(m.content));
  if (i < 0 || thread[i].id !== messageId || !thread.slice(0, i).some((m) => m.role === 'user')) return;
  const model = effectiveModel(s);
  if (!model) {
    s.pushToast('error', tr('app.toastNeedModelChat'));
    return;
  }
  turn.continuations = 0;
  const run = startTurn(s.activeId as string);
  try {
    if (!(await deleteFrom(run.conversationId, thread, i))) return;
    await ensureModelLoaded(model);
    run.check();
    const history = buildHistory(withoutBlankReplies(await threadOf(run.conversationId)), systemTextOf(run.conversationId));
    run.check();
    if (!history.some((m) => m.role === 'user')) {
      store().pushToast('error', tr('app.toastRegenerateFailed'));
      return;
    }
    const placeholder = showPlaceholder(run);
    store().setStreaming(true, tr('app.statusGenerating'));
    store().setStreamingIds(run.conversationId, placeholder);
    turnStreams(run);
    await streamChat({ conversationId: run.conversationId, messages: history });
  } catch (e) {
    reportTurnFailure(e, run);
  } finally {
    turnReturned(run);
  }
}

async function edit(messageId: string, newText: string): Promise<void> {
  if (busy()) return;
  const s = store();
  const thread = withoutBlankReplies(s.messages);
  const i = isLastUser(thread, messageId);
  if (i < 0) return;
  const content = editAttachEnvelope(thread[i].content, newText);
  if (content === '') return;
  const model = effectiveModel(s);
  if (!model) return;
  turn.continuations = 0;
  const run = startTurn(s.activeId as string);
  const conversationId = run.conversationId;
  try {
    if (!(await deleteFrom(conversationId, thread, i))) return;
    await ensureModelLoaded(model);
    run.check();
    const projectId = store().conversations.find((c) => c.id === conversationId)?.project_id ?? null;
    if (projectId && !store().foldersByProject[projectId]) await loadProjectFolders(projectId).catch(() => {});
    const parsed = parseAttachEnvelope(content);
    const body = parsed.body.trim();
    const local = await lookupLocalContext(body, projectId, []);
    const images: string[] = [];
    for (const f of parsed.files) {
      if (f.kind !== 'image' || !f.imagePath) continue;
      const url = await call('read_image_data_url', { path: f.imagePath }).catch(() => null);
      if (url) images.push(url);
    }
    run.check();
    const message = await call('add_user_message', { conversationId, content, localSources: local.sources.length > 0 ? local.sources : null });
    updateThreadOf(conversationId, (list) => [...withoutPending(list), message]);
    const systemText = await withWebContext(systemTextOf(conversationId), body);
    run.check();
    const { thread: cut, history } = await turnHistory(run, systemText, message.id, local.block);
    const hasReply = cut.some((m) => m.role === 'assistant');
    store().setStreamingIds(conversationId, hasReply ? null : showPlaceholder(run));
    store().setStreaming(true, tr('app.statusGenerating'));
    turnStreams(run);
    await streamChat({ conversationId, messages: history, imageDataUrls: images.length > 0 ? images : null });
  } catch (e) {
    reportTurnFailure(e, run);
  } finally {
    turnReturned(run);
  }
}

export const regenerateReply = whenEngineIdle(regenerate);
export const editLastTurn = whenEngineIdle(edit);

export async function deleteLastTurn(messageId: string): Promise<void> {
  if (busy()) return;
  const s = store();
  const thread = withoutBlankReplies(s.messages);
  const i = isLastUser(thread, messageId);
  if (i < 0) return;
  await deleteFrom(s.activeId as string, thread, i);
}
