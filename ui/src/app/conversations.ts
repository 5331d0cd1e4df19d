// The conversation operations of the sidebar and the shortcuts: new, select, rename, pin, move,
// delete, the ephemeral switch, and discarding an ephemeral conversation the user leaves.
import { call } from '../native/commands';
import { tr } from '../i18n/useT';
import { friendlyError } from '../errors/friendlyError';
import { useStore } from '../store';
import { withoutRow, withRowPlaced } from '../store/slices/conversations/order';
import type { Message } from '../types';
import { effectiveModel } from './models/effectiveModel';
import { readEarlierMessages } from './chat/earlierMessages';
import { saveReply } from './chat/replySave';
import { dropCachedConversation, streamCache } from './chat/turnState';
import { mergeLoaded, renameEnded } from './chat/turnThread';
import { stopTurnOf } from './chat/turns';
import { isBlank } from '../util/text';
import { nowRfc3339 } from '../util/time';
import { isPending } from './chat/thread';
import { refreshConversation } from './conversationRows';

const store = useStore.getState;

/** Deletes the open ephemeral conversation when the user goes elsewhere; its id, or null. */
export async function discardEphemeral(goingTo: string | null): Promise<string | null> {
  const s = store();
  const open = s.conversations.find((c) => c.id === s.activeId);
  if (!open || open.id === goingTo || !open.ephemeral) return null;
  await stopTurnOf(open.id);
  dropCachedConversation(open.id);
  await call('delete_conversation', { id: open.id }).catch(() => {});
  store().clearUnread(open.id);
  return open.id;
}

/** `ephemeral` is the composer's switch, read from the store; callers' own value is ignored. */
export async function newConversation(o: { path?: string | null; projectId?: string | null; ephemeral?: boolean } = {}): Promise<boolean> {
  await discardEphemeral(null);
  const s = store();
  const model = o.path ?? effectiveModel(s) ?? s.models[0]?.path ?? null;
  const ephemeral = s.ephemeral && !o.projectId;
  try {
    const created = await call('create_conversation', {
      title: tr('app.newConversation'), modelPath: model, projectId: o.projectId ?? null, ephemeral,
    });
    const st = store();
    st.clearComposer();
    st.setEphemeral(ephemeral);
    st.openConversation(created.id, [], withRowPlaced(st.conversations, created));
    st.focusComposer();
    return true;
  } catch (e) {
    store().pushToast('error', friendlyError(e));
    return false;
  }
}

/** A turn of this conversation that has no reply yet shows its placeholder again. */
function withRunningPlaceholder(messages: Message[], conversationId: string): Message[] {
  const s = store();
  const id = s.streamingMessageId;
  if (!s.streaming || s.streamingConversationId !== conversationId || !id || !isPending(id) || messages.some((m) => m.id === id)) return messages;
  return [...messages, { id, conversation_id: conversationId, role: 'assistant', content: '', created_at: nowRfc3339() }];
}

/** Messages read first when a conversation opens: more than its first screens show. */
export const FIRST_MESSAGES = 40;

/** Of the page's copies, those before a thread's last messages wait for the earlier ones' read. */
function fromFirstLoaded(merged: Message[], loaded: Message[]): Message[] {
  if (loaded.length < FIRST_MESSAGES) return merged;
  const read = new Set(loaded.map((m) => m.id));
  const from = loaded[0].created_at;
  return merged.filter((m) => read.has(m.id) || m.created_at >= from);
}

export async function selectConversation(id: string): Promise<void> {
  const s = store();
  s.clearUnread(id);
  if (s.activeId === id && s.streaming) {
    s.setScreen('chat');
    s.setError(null);
    return;
  }
  const leaving = s.conversations.find((c) => c.id === s.activeId);
  if (leaving && leaving.id !== id && !leaving.ephemeral) {
    for (const m of streamCache.values()) {
      if (m.conversation_id === leaving.id && m.role === 'assistant' && !isBlank(m.content)) {
        saveReply(m).catch(() => {});
      }
    }
  }
  const discarded = await discardEphemeral(id);
  try {
    // A long thread draws its end at once; the earlier messages follow.
    const loaded = await call('list_messages', { conversationId: id, last: FIRST_MESSAGES });
    const st = store();
    const merged = withRunningPlaceholder(fromFirstLoaded(mergeLoaded(loaded, id, st.messages), loaded), id);
    const conversations = st.conversations.filter((c) => c.id !== discarded);
    st.setEphemeral(conversations.find((c) => c.id === id)?.ephemeral ?? false);
    st.openConversation(id, merged, conversations);
    if (loaded.length === FIRST_MESSAGES) readEarlierMessages(id, loaded[0].id);
  } catch (e) {
    store().pushToast('error', friendlyError(e));
  }
}

export { beginRename } from './chat/turnThread';

/** Ends the rename the user typed: saved when `title` is given and not blank. */
export async function endRename(id: string, title: string | null): Promise<void> {
  try {
    if (title !== null && title.trim() !== '') await call('rename_conversation', { id, title: title.trim() }).then(() => refreshConversation(id)).catch(() => {});
  } finally {
    renameEnded(id);
  }
}
export const pinConversation = (id: string, pinned: boolean): Promise<void> =>
  call('pin_conversation', { id, pinned }).then(() => refreshConversation(id)).catch(() => {});
export const moveConversation = (id: string, projectId: string | null): Promise<void> =>
  call('set_conversation_project', { id, projectId }).then(() => refreshConversation(id)).catch(() => {});

/** A conversation whose turn runs has it stopped first: the engine writes into no deleted conversation. */
export async function deleteConversation(id: string): Promise<void> {
  await stopTurnOf(id);
  try {
    await call('delete_conversation', { id });
    dropCachedConversation(id);
    store().clearUnread(id);
    const conversations = withoutRow(store().conversations, id);
    if (store().activeId !== id) return store().setConversations(conversations);
    const next = conversations[0]?.id ?? null;
    const messages = next ? await call('list_messages', { conversationId: next }) : [];
    store().setConversations(conversations);
    store().setActive(next, messages);
  } catch {
    // the list stays as it was
  }
}

/** The confirmed deletion; a failure rejects, and the dialog shows it. */
export async function deleteProject(projectId: string): Promise<void> {
  await call('delete_project', { id: projectId });
  const [conversations, projects] = await Promise.all([call('list_conversations'), call('list_projects')]);
  const s = store();
  s.forgetProject(projectId);
  s.setConversations(conversations);
  s.setProjects(projects);
}

export async function setEphemeralMode(on: boolean): Promise<void> {
  const s = store();
  const previous = s.ephemeral;
  s.setEphemeral(on);
  const id = s.activeId;
  if (!id) return;
  try {
    await call('set_conversation_ephemeral', { id, ephemeral: on });
    await refreshConversation(id);
  } catch {
    store().setEphemeral(previous);
    store().pushToast('error', tr('app.toastEphemeralFailed'));
  }
}
