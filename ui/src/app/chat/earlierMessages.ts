// The messages before an opened thread's last ones. They are read once the thread has painted,
// so that neither the shell nor the page handles the whole thread between the click and its
// first paint; a turn of that conversation waits for them, its history being the whole thread.
import { call } from '../../native/commands';
import { useStore } from '../../store';

const reads = new Map<string, Promise<void>>();

const painted = () => new Promise<void>((resolve) => requestAnimationFrame(() => window.setTimeout(resolve, 0)));

/** Reads the messages before `firstShown` and puts them in front of the open thread. */
export function readEarlierMessages(conversationId: string, firstShown: string): void {
  const read = painted()
    .then(() => call('list_messages', { conversationId }))
    .then((all) => {
      const at = all.findIndex((m) => m.id === firstShown);
      const st = useStore.getState();
      if (at <= 0 || st.activeId !== conversationId || st.messages[0]?.id !== firstShown) return;
      const earlier = all.slice(0, at);
      st.updateMessages((messages) => (messages[0]?.id === firstShown ? [...earlier, ...messages] : messages));
    })
    .catch(() => {})
    .finally(() => {
      if (reads.get(conversationId) === read) reads.delete(conversationId);
    });
  reads.set(conversationId, read);
}

/** Resolves once the conversation's thread holds its earlier messages (at once when none are read). */
export const earlierMessagesRead = (conversationId: string): Promise<void> => reads.get(conversationId) ?? Promise.resolve();
