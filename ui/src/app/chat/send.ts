// Sending a message: shown at once with placeholders, stored with its local sources, then
// handed to the engine with the system text, the history and the local and web context.
import { fitAttachments } from '../../chat/attachments';
import { isDefaultTitle } from '../../chat/defaultTitle';
import { buildAttachEnvelope } from '../../chat/envelope';
import { buildHistory } from '../../chat/history';
import { friendlyError } from '../../errors/friendlyError';
import { tr } from '../../i18n/useT';
import { call } from '../../native/commands';
import { useStore } from '../../store';
import { withRowPlaced } from '../../store/slices/conversations/order';
import type { ChatMessageInput, Message, SourceHit } from '../../types';
import { headUnits } from '../../util/text';
import { nowRfc3339 } from '../../util/time';
import { refreshConversation } from '../conversationRows';
import { effectiveModel } from '../models/effectiveModel';
import { loadProjectFolders } from '../projectContext';
import { compactAfterTurn, compactBeforeCall } from './compaction';
import { lookupLocalContext, withWebContext } from './context';
import { isChatCancellation, isEngineBusy, streamChat, whenEngineIdle } from './engine';
import { ensureModelLoaded, knownVision, modelReadsImages, ShownError } from './model';
import { isPending, optimisticUserId, placeholderFor, withoutBlankReplies, withoutPending } from './thread';
import { turn, type TurnRun } from './turnState';
import { isBeingRenamed, systemTextOf, threadOf, updateThreadOf } from './turnThread';
import { canStartTurn, startTurn, turnFailed, turnOpened, turnReturned, turnStreams } from './work';

const store = useStore.getState;
const TITLE_LENGTH = 42;

/** The last user message becomes the local context block, "---" and its own content. */
function withContextBlock(history: ChatMessageInput[], block: string): ChatMessageInput[] {
  if (block === '') return history;
  const out = history.slice();
  for (let i = out.length - 1; i >= 0; i--) {
    if (out[i].role === 'user') {
      out[i] = { role: 'user', content: `${block}\n\n---\n\n${out[i].content}` };
      break;
    }
  }
  return out;
}

/** What a new or edited message's turn hands the engine: compaction first when due, then the
 * thread's history with the local context; the thread is the one the history was built from. */
export async function turnHistory(run: TurnRun, systemText: string, anchorId: string, contextBlock: string): Promise<{ thread: Message[]; history: ChatMessageInput[] }> {
  await compactBeforeCall(run.conversationId, systemText, anchorId);
  run.check();
  const thread = withoutBlankReplies(await threadOf(run.conversationId));
  run.check();
  return { thread, history: withContextBlock(buildHistory(thread, systemText), contextBlock) };
}

/** A title from the first message: its first 42 characters, "…" when it is longer. */
export const titleFrom = (source: string): string =>
  source.length > TITLE_LENGTH ? headUnits(source, TITLE_LENGTH) + '…' : source;

/** Ends a failed turn: one toast at most, never for a cancellation or a failure already shown. A
 * superseded turn leaves everything alone: Stop has ended its state and a newer turn owns the rest. */
export function reportTurnFailure(e: unknown, run: TurnRun): void {
  if (run.superseded()) return;
  const raw = e instanceof Error ? e.message : String(e ?? '');
  const mapped = isEngineBusy(raw) ? tr('app.toastReplyStillEnding') : friendlyError(e, turn.about);
  const s = store();
  turnFailed(run);
  s.setStreaming(false);
  s.modelLoadEnded(s.runtime, null);
  s.setError(null);
  updateThreadOf(run.conversationId, withoutPending);
  s.setStreamingIds(null, null);
  if (e instanceof ShownError || turn.errorShown === raw || isChatCancellation(raw, mapped)) return;
  s.pushToast('error', mapped);
}

async function send(): Promise<void> {
  const s = store();
  const fitted = fitAttachments(s.attachments, s.settings.context_size, s.draft).files;
  const content = buildAttachEnvelope(s.draft, fitted);
  if (content === '' || !canStartTurn(s.work) || s.loadingModel || s.attaching || turn.sendLock !== 0) return;
  turn.continuations = 0;
  const model = effectiveModel(s);
  if (!model) {
    s.setError(tr('app.toastNeedModelChat'));
    s.setScreen('onboarding');
    return;
  }
  const typed = s.draft.trim();
  const titleSource = typed || fitted[0]?.name || tr('app.defaultAttachmentTitle');
  const images = fitted.filter((a) => a.kind === 'image' && a.imageUrl).map((a) => a.imageUrl as string);
  const pins: SourceHit[] = [...s.pinnedHits];
  const run = startTurn(s.activeId ?? '');
  turn.sendLock = run.token;
  const unlock = () => {
    if (turn.sendLock === run.token) turn.sendLock = 0;
    turnReturned(run);
  };

  if (images.length > 0 && !knownVision(model)) {
    const vision = await modelReadsImages(model);
    if (run.superseded()) return unlock();
    if (!vision) {
      unlock();
      store().pushToast('error', tr('app.toastNoVision'));
      return;
    }
  }

  let optimisticId: string | null = null;
  let stored = false;
  try {
    const show = (id: string) => {
      const st = store();
      const optimistic: Message = {
        id: optimisticUserId(), conversation_id: id, role: 'user', content, created_at: nowRfc3339(),
        ...(pins.length > 0 ? { local_sources: pins } : {}),
      };
      const placeholder = placeholderFor(id);
      st.setMessages([...withoutBlankReplies(st.messages).filter((m) => !isPending(m.id)), optimistic, placeholder]);
      st.setStreaming(true, tr('app.statusGenerating'));
      st.setStreamingIds(id, placeholder.id);
      st.clearComposer();
      st.clearPins();
      return optimistic.id;
    };
    if (run.conversationId) {
      optimisticId = show(run.conversationId);
      const conv = store().conversations.find((c) => c.id === run.conversationId);
      if (conv && conv.model_path !== model) {
        await call('set_conversation_model', { id: run.conversationId, modelPath: model });
        await refreshConversation(run.conversationId);
        run.check();
      }
    } else {
      const created = await call('create_conversation', {
        title: tr('app.newConversation'), modelPath: model, projectId: null, ephemeral: store().ephemeral,
      });
      run.check();
      store().openConversation(created.id, [], withRowPlaced(store().conversations, created));
      run.conversationId = created.id;
      turnOpened(run);
      optimisticId = show(run.conversationId);
    }
    const conversationId = run.conversationId;
    const projectId = store().conversations.find((c) => c.id === conversationId)?.project_id ?? null;
    if (projectId && !store().foldersByProject[projectId]) {
      await loadProjectFolders(projectId).catch(() => {});
      run.check();
    }
    const local = await lookupLocalContext(typed, projectId, pins);
    run.check();
    const message = await call('add_user_message', { conversationId, content, localSources: local.sources.length > 0 ? local.sources : null });
    stored = true;
    updateThreadOf(conversationId, (list) => withStoredUserMessage(list, optimisticId, message));
    run.check();
    store().setStatus(tr('app.statusGenerating'));
    await ensureModelLoaded(model);
    run.check();
    let systemText = systemTextOf(conversationId);
    if (store().settings.offline_mode !== 'true') {
      systemText = await withWebContext(systemText, typed);
      run.check();
      await ensureModelLoaded(model);
      run.check();
    }
    const { history } = await turnHistory(run, systemText, message.id, local.block);
    turnStreams(run);
    await streamChat({
      conversationId,
      messages: history,
      imageDataUrls: images.length > 0 ? images : null,
      continueMessageId: null,
    });
    const conv = store().conversations.find((c) => c.id === conversationId);
    if (conv && isDefaultTitle(conv.title) && !isBeingRenamed(conversationId)) {
      await call('rename_conversation', { id: conversationId, title: titleFrom(titleSource) }).catch(() => {});
      await refreshConversation(conversationId);
    }
    if (!run.superseded()) compactAfterTurn(conversationId);
  } catch (e) {
    const ownId = optimisticId;
    if (ownId && run.conversationId) updateThreadOf(run.conversationId, (list) => list.filter((m) => m.id !== ownId));
    reportTurnFailure(e, run);
    if (optimisticId && !stored && !run.overtaken()) {
      store().setDraft(typed);
      store().setAttachments(fitted);
      for (const h of pins) store().pinHit(h);
    }
  } finally {
    unlock();
  }
}

export const sendMessage = whenEngineIdle(send);

/** The stored user message takes the optimistic one's place, or comes before the placeholder when that is gone. */
function withStoredUserMessage(list: Message[], optimisticId: string | null, message: Message): Message[] {
  if (list.some((m) => m.id === optimisticId)) return list.map((m) => (m.id === optimisticId ? message : m));
  if (list.some((m) => m.id === message.id)) return list;
  const placeholder = list.findIndex((m) => isPending(m.id));
  return placeholder < 0 ? [...list, message] : [...list.slice(0, placeholder), message, ...list.slice(placeholder)];
}
