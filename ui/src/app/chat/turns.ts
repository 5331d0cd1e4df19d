// Stop, regenerate, edit and delete of the last turn.
import { editAttachEnvelope, parseAttachEnvelope } from '../../chat/envelope';
import { buildHistory } from '../../chat/history';
import { tr } from '../../i18n/useT';
import { call } from '../../native/commands';
import { useStore } from '../../store';
import type { Message } from '../../types';
import { isBlank } from '../../util/text';
import { nowRfc3339 } from '../../util/time';
import { effectiveModel } from '../models/effectiveModel';
import { loadProjectFolders } from '../projectContext';
import { compactBeforeCall, openSystemText, requestCompaction } from './compaction';
import { lookupLocalContext, withWebContext } from './context';
import { ensureModelLoaded } from './model';
import { reportTurnFailure, systemTextOf, withContextBlock } from './send';
import { isPending, lastIndexWhere, placeholderId, temperatureOf, withoutBlankReplies, withoutPending } from './thread';
import { streamCache, turn } from './turnState';

const store = useStore.getState;

export function stopReply(): void {
  const s = store();
  if (!s.streaming || s.streamingConversationId !== s.activeId) return;
  turn.token += 1;
  turn.locked = false;
  call('stop_generation').catch(() => {});
  s.setStreaming(false);
  s.updateMessages((list) => list.filter((m) => !isPending(m.id)));
  s.setStreamingIds(null, null);
  if (turn.pendingCompaction) void requestCompaction({ auto: true });
}

const busy = () => {
  const s = store();
  return s.streaming || s.loadingModel || !s.activeId;
};

/** Deletes a message and everything after it; false when a deletion fails (the thread is then left as it was). */
async function deleteFrom(thread: Message[], index: number): Promise<boolean> {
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
  store().setMessages(thread.slice(0, index));
  store().clearStatus();
  return true;
}

const isLastUser = (thread: Message[], id: string) => {
  const i = lastIndexWhere(thread, (m) => m.role === 'user');
  return i >= 0 && thread[i].id === id ? i : -1;
};

export async function regenerateReply(messageId: string): Promise<void> {
  if (busy()) return;
  const s = store();
  const conversationId = s.activeId as string;
  const thread = withoutBlankReplies(s.messages);
  const i = lastIndexWhere(thread, (m) => m.role === 'assistant' && !isBlank(m.content));
  if (i < 0 || thread[i].id !== messageId || !thread.slice(0, i).some((m) => m.role === 'user')) return;
  const model = effectiveModel(s);
  if (!model) {
    s.pushToast('error', tr('app.toastNeedModelChat'));
    return;
  }
  turn.continuations = 0;
  try {
    if (!(await deleteFrom(thread, i))) return;
    await ensureModelLoaded(model);
    const history = buildHistory(store().messages, openSystemText());
    if (!history.some((m) => m.role === 'user')) {
      store().pushToast('error', tr('app.toastRegenerateFailed'));
      return;
    }
    const placeholder: Message = { id: placeholderId(conversationId), conversation_id: conversationId, role: 'assistant', content: '', created_at: nowRfc3339() };
    store().updateMessages((list) => [...list, placeholder]);
    store().setStreaming(true, tr('app.statusGenerating'));
    store().setStreamingIds(conversationId, placeholder.id);
    turn.errorShown = null;
    await call('chat_stream', { conversationId, messages: history, temperature: temperatureOf(store().settings.temperature) });
  } catch (e) {
    reportTurnFailure(e);
  }
}

export async function editLastTurn(messageId: string, newText: string): Promise<void> {
  if (busy()) return;
  const s = store();
  const conversationId = s.activeId as string;
  const thread = withoutBlankReplies(s.messages);
  const i = isLastUser(thread, messageId);
  if (i < 0) return;
  const content = editAttachEnvelope(thread[i].content, newText);
  if (content === '') return;
  const model = effectiveModel(s);
  if (!model) return;
  turn.continuations = 0;
  try {
    if (!(await deleteFrom(thread, i))) return;
    await ensureModelLoaded(model);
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
    const message = await call('add_user_message', { conversationId, content, localSources: local.sources.length > 0 ? local.sources : null });
    store().updateMessages((list) => [...withoutPending(list), message]);
    const systemText = await withWebContext(systemTextOf(conversationId), body);
    await compactBeforeCall(systemText, message.id);
    const history = withContextBlock(buildHistory(withoutBlankReplies(store().messages), systemText), local.block);
    const hasReply = store().messages.some((m) => m.role === 'assistant' && !isBlank(m.content));
    if (!hasReply) {
      const placeholder: Message = { id: placeholderId(conversationId), conversation_id: conversationId, role: 'assistant', content: '', created_at: nowRfc3339() };
      store().updateMessages((list) => [...list, placeholder]);
      store().setStreamingIds(conversationId, placeholder.id);
    } else {
      store().setStreamingIds(conversationId, null);
    }
    store().setStreaming(true, tr('app.statusGenerating'));
    turn.errorShown = null;
    await call('chat_stream', {
      conversationId, messages: history, temperature: temperatureOf(store().settings.temperature), imageDataUrls: images.length > 0 ? images : null,
    });
  } catch (e) {
    reportTurnFailure(e);
  }
}

export async function deleteLastTurn(messageId: string): Promise<void> {
  if (busy()) return;
  const thread = withoutBlankReplies(store().messages);
  const i = isLastUser(thread, messageId);
  if (i < 0) return;
  await deleteFrom(thread, i);
}
