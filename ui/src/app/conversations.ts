// Starting a conversation (from the sidebar, the shortcut and the first model download).
import { invoke } from '../bridge';
import { friendlyError } from '../errors/friendlyError';
import { tr } from '../i18n/useT';
import { useStore } from '../store';
import type { Conversation } from '../types';

export async function newConversation(o: { path: string | null; projectId?: string | null; ephemeral: boolean }): Promise<boolean> {
  const store = useStore.getState;
  try {
    const created = await invoke<Conversation>('create_conversation', {
      title: tr('app.newConversation'),
      modelPath: o.path,
      projectId: o.projectId ?? null,
      ephemeral: o.ephemeral && !o.projectId,
    });
    const conversations = await invoke<Conversation[]>('list_conversations', {});
    store().set({ conversations, activeId: created.id, messages: [], screen: 'chat' });
    return true;
  } catch (e) {
    store().pushToast('error', friendlyError(e));
    return false;
  }
}
