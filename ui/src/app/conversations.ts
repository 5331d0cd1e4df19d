// Starting a conversation (from the sidebar, the shortcut and the first model download).
import { call } from '../native/commands';
import { friendlyError } from '../errors/friendlyError';
import { tr } from '../i18n/useT';
import { useStore } from '../store';

export async function newConversation(o: { path: string | null; projectId?: string | null; ephemeral: boolean }): Promise<boolean> {
  const store = useStore.getState;
  try {
    const created = await call('create_conversation', {
      title: tr('app.newConversation'),
      modelPath: o.path,
      projectId: o.projectId ?? null,
      ephemeral: o.ephemeral && !o.projectId,
    });
    const conversations = await call('list_conversations');
    store().openConversation(created.id, [], conversations);
    return true;
  } catch (e) {
    store().pushToast('error', friendlyError(e));
    return false;
  }
}
