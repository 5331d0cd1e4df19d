// Asking the engine to compact the open conversation: by hand with the composer's button, and
// by itself when the estimate reaches 90% at fixed points of a turn and while idle.
import { hasCompactableHistory } from '../../chat/history';
import { estimateContextUsage, reachesCompaction } from '../../chat/contextUsage';
import { friendlyError } from '../../errors/friendlyError';
import { tr } from '../../i18n/useT';
import { call } from '../../native/commands';
import { useStore, type StoreState } from '../../store';
import type { Message } from '../../types';
import { effectiveModel } from '../models/effectiveModel';
import { ensureModelLoaded, ShownError } from './model';
import { byCreatedAt, lastIndexWhere, withoutBlankReplies } from './thread';
import { pendingCompactionFor, turn } from './turnState';
import { systemTextOf } from './turnThread';
import { beginCompaction, compactionEnded, turnRuns } from './work';

const store = useStore.getState;

export const openSystemText = (s: StoreState = store()): string => systemTextOf(s.activeId, s);

/** The messages before the anchor (none when it is not in the thread), or all without anchor. */
export function beforeAnchor(messages: readonly Message[], anchor: string | null | undefined): Message[] {
  if (!anchor) return messages.slice();
  const i = messages.findIndex((m) => m.id === anchor);
  return i < 0 ? [] : messages.slice(0, i);
}

/** Inserts a summary once, keeping the thread sorted by creation time. */
export function insertSummary(summary: Message): void {
  store().updateMessages((list) => (list.some((m) => m.id === summary.id) ? list : byCreatedAt([...list, summary])));
}

let inFlight: Promise<boolean> | null = null;

// What an automatic request may meet in the ordinary course, said by nobody: anything else
// leaves the context full while the page had counted on the summary, so it is told once.
const QUIET_REFUSALS = ['pas assez de messages à compacter', 'réponse incomplète', 'un compactage est déjà en cours', 'requête annulée'];
const isQuietRefusal = (e: unknown) => QUIET_REFUSALS.some((words) => String(e).includes(words));

/**
 * What an automatic request works on (conversation, model, anchor and the messages it covers):
 * after a failure the page asks by itself again only once this has changed, not at every change
 * the watcher sees.
 */
const autoAttempt = (conversationId: string, model: string, anchor: string | null | undefined, considered: readonly Message[]) =>
  [conversationId, model, anchor ?? '', considered.length, considered.at(-1)?.id ?? ''].join('\n');

export function requestCompaction(o: { auto: boolean; beforeMessageId?: string | null }): Promise<boolean> {
  if (inFlight) return inFlight;
  const s = store();
  if (!s.activeId || s.loadingModel) return Promise.resolve(false);
  const considered = beforeAnchor(s.messages, o.beforeMessageId);
  if (!o.beforeMessageId && turnRuns(s.work)) {
    if (o.auto) turn.pendingCompaction = s.activeId;
    return Promise.resolve(false);
  }
  if (!hasCompactableHistory(considered)) {
    if (!o.auto) s.pushToast('info', tr('app.toastCompactNeedMessages'));
    turn.pendingCompaction = null;
    return Promise.resolve(false);
  }
  const model = effectiveModel(s);
  if (!model) {
    if (!o.auto) s.pushToast('info', tr('app.toastCompactNeedModel'));
    return Promise.resolve(false);
  }
  const attempt = autoAttempt(s.activeId, model, o.beforeMessageId, considered);
  if (o.auto && attempt === turn.failedAutoCompaction) return Promise.resolve(false);
  inFlight = runCompaction(s.activeId, model, o, attempt).finally(() => {
    inFlight = null;
  });
  return inFlight;
}

async function runCompaction(conversationId: string, model: string, o: { auto: boolean; beforeMessageId?: string | null }, attempt: string): Promise<boolean> {
  const s = store();
  const ownsWork = beginCompaction(conversationId);
  s.setCompacting(true);
  turn.pendingCompaction = null;
  if (!o.auto) s.setStatus(tr('app.statusCompacting'));
  let asked = false;  // a model that would not load is the loader's to tell, not the compaction's
  try {
    await ensureModelLoaded(model, { quiet: o.auto });
    if (store().activeId !== conversationId) return false;
    asked = true;
    const summary = await call('compact_chat', { conversationId, beforeMessageId: o.beforeMessageId ?? null });
    if (store().activeId !== conversationId) return false;
    insertSummary(summary);
    if (!o.auto) {
      store().setStatus('');
      store().pushToast('success', tr('app.toastCompactDone'));
    }
    return true;
  } catch (e) {
    // A compaction the user stopped is not asked for again by itself for the same thread, and says nothing.
    if (o.auto || turn.compactionStopped) turn.failedAutoCompaction = attempt;
    if (o.auto && asked && !turn.compactionStopped && !isQuietRefusal(e)) {
      store().pushToast('error', friendlyError(e));
    }
    if (!o.auto) {
      if (!(e instanceof ShownError) && !turn.compactionStopped) store().pushToast('error', friendlyError(e));
      store().setStatus('');
    }
    return false;
  } finally {
    if (ownsWork) compactionEnded();
    store().setCompacting(false);
    if (!o.auto && store().statusText === tr('app.statusCompacting')) store().setStatus('');
  }
}

/** Before an engine call: compaction up to the anchor when the thread reaches 90% (only the open conversation is compacted). */
export async function compactBeforeCall(conversationId: string, systemText: string, anchorId: string): Promise<void> {
  const s = store();
  if (s.activeId !== conversationId) return;
  const thread = withoutBlankReplies(s.messages);
  if (reachesCompaction(thread, systemText, s.settings.context_size) && hasCompactableHistory(beforeAnchor(thread, anchorId))) {
    await requestCompaction({ auto: true, beforeMessageId: anchorId });
  }
}

/** After a send's engine call has returned. */
export function compactAfterTurn(conversationId: string): void {
  const s = store();
  if (s.activeId !== conversationId) return;
  const thread = withoutBlankReplies(s.messages);
  const lastReply = thread[lastIndexWhere(thread, (m) => m.role === 'assistant')];
  if (lastReply?.unfinished) {
    turn.pendingCompaction = null;
    return;
  }
  if (pendingCompactionFor(s.activeId) || reachesCompaction(thread, openSystemText(s), s.settings.context_size)) {
    void requestCompaction({ auto: true });
  }
}

/** The percentage the composer shows: the open thread, its system text, the draft and the attachments. */
export const displayedUsage = (s: StoreState) =>
  estimateContextUsage(s.messages, openSystemText(s), s.draft, s.attachments.map((a) => a.text), s.settings.context_size);

/** The idle watcher: re-run whenever what it reads changes. */
export function watchCompaction(): void {
  const s = store();
  if (s.screen !== 'chat' || !s.activeId || s.loadingModel || inFlight) return;
  const thread = s.messages;
  const lastUser = lastIndexWhere(thread, (m) => m.role === 'user');
  const system = openSystemText(s);
  if (turnRuns(s.work)) {
    // A turn still preparing makes its own check before its engine call.
    if (!s.streaming || lastUser < 0) return;
    const before = thread.slice(0, lastUser);
    if (reachesCompaction(before, system, s.settings.context_size) && hasCompactableHistory(before)) {
      void requestCompaction({ auto: true, beforeMessageId: thread[lastUser].id });
    }
    return;
  }
  const pending = pendingCompactionFor(s.activeId);
  const pct = displayedUsage(s).pct;
  if (!(pct >= 90 || pending)) return;
  if (!(hasCompactableHistory(thread) || pending)) return;
  const anchor = lastUser >= 0 && hasCompactableHistory(thread.slice(0, lastUser)) ? thread[lastUser].id : null;
  void requestCompaction({ auto: true, beforeMessageId: anchor });
}
