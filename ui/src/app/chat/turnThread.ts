// A turn works on the conversation it started in, whichever one is open meanwhile: it reads that
// conversation's thread and changes what the screen shows only while that conversation is open.
import { conversationSystemText } from '../../chat/history';
import { call } from '../../native/commands';
import { useStore, type StoreState } from '../../store';
import type { Message } from '../../types';
import { mergeLoaded } from '../conversations';

const store = useStore.getState;

export const isOpen = (conversationId: string): boolean => store().activeId === conversationId;

/** Applies a change to the conversation's thread on screen; a closed one is read again when opened. */
export function updateThreadOf(conversationId: string, change: (messages: Message[]) => Message[]): void {
  if (isOpen(conversationId)) store().updateMessages(change);
}

/** The conversation's thread: as shown when it is open, else as stored with the page's longer replies. */
export async function threadOf(conversationId: string): Promise<Message[]> {
  if (isOpen(conversationId)) return store().messages;
  const loaded = await call('list_messages', { conversationId });
  return isOpen(conversationId) ? store().messages : mergeLoaded(loaded, conversationId, []);
}

/** The conversation's system text without the web notice: instruction, project, memories, folders. */
export function systemTextOf(conversationId: string | null, s: StoreState = store()): string {
  return conversationSystemText(s.settings.system_prompt, s.conversations, s.projects, conversationId, s.memoriesByProject, s.foldersByProject);
}
