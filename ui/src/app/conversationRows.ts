// After a change to one conversation, its row is read back alone and put in its place in the
// page's list: the whole list is read only at start-up and after changes to many rows.
import { call } from '../native/commands';
import { useStore } from '../store';
import { withoutRow, withRowPlaced } from '../store/slices/conversations/order';

const NOT_FOUND = 'discussion introuvable';

/** Never rejects: a row the store no longer has leaves the list; another failure leaves it as it was. */
export async function refreshConversation(id: string): Promise<void> {
  try {
    const row = await call('get_conversation', { id });
    const s = useStore.getState();
    s.setConversations(withRowPlaced(s.conversations, row));
  } catch (e) {
    if (e !== NOT_FOUND) return;
    const s = useStore.getState();
    s.setConversations(withoutRow(s.conversations, id));
  }
}
