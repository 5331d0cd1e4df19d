// The messages before an opened thread's last ones, read back page by page, each page once the
// page has painted: neither the shell nor the page ever handles the whole of a long thread at
// once, so the open stays free for the user's clicks and keys. A turn of that conversation waits
// for them, its history being the whole thread.
import { friendlyError } from '../../errors/friendlyError';
import { call } from '../../native/commands';
import { useStore } from '../../store';

/** Messages of one read: its text handled and merged within a frame. */
export const EARLIER_PAGE = 200;

const reads = new Map<string, Promise<void>>();

const painted = () => new Promise<void>((resolve) => requestAnimationFrame(() => window.setTimeout(resolve, 0)));

async function readBack(conversationId: string, firstShown: string): Promise<void> {
  for (let first = firstShown; ;) {
    await painted();
    const page = await call('list_messages', { conversationId, last: EARLIER_PAGE, before: first });
    const st = useStore.getState();
    if (st.activeId !== conversationId || st.messages[0]?.id !== first) return;
    if (page.length > 0) st.updateMessages((messages) => (messages[0]?.id === first ? [...page, ...messages] : messages));
    if (page.length < EARLIER_PAGE) return;
    first = page[0].id;
  }
}

/** Reads the messages before `firstShown` and puts them in front of the open thread. */
export function readEarlierMessages(conversationId: string, firstShown: string): void {
  const read = readBack(conversationId, firstShown)
    .catch((e) => {
      // The thread keeps what was read; the user is told the rest could not be.
      if (useStore.getState().activeId === conversationId) useStore.getState().pushToast('error', friendlyError(e));
    })
    .finally(() => {
      if (reads.get(conversationId) === read) reads.delete(conversationId);
    });
  reads.set(conversationId, read);
}

/** Resolves once the conversation's thread holds its earlier messages (at once when none are read). */
export const earlierMessagesRead = (conversationId: string): Promise<void> => reads.get(conversationId) ?? Promise.resolve();
