// A turn works on the conversation it started in, whichever one is open meanwhile: it reads that
// conversation's thread and changes what the screen shows only while that conversation is open.
import { conversationSystemText } from '../../chat/history';
import { call } from '../../native/commands';
import { useStore, type StoreState } from '../../store';
import type { Message } from '../../types';
import { earlierMessagesRead } from './earlierMessages';
import { streamCache } from './turnState';

const store = useStore.getState;

export const isOpen = (conversationId: string): boolean => store().activeId === conversationId;

/** Applies a change to the conversation's thread on screen; a closed one is read again when opened. */
export function updateThreadOf(conversationId: string, change: (messages: Message[]) => Message[]): void {
  if (isOpen(conversationId)) store().updateMessages(change);
}

/** The loaded messages with the page's own longer copies merged in. */
export function mergeLoaded(loaded: Message[], conversationId: string, inStore: Message[]): Message[] {
  const own = new Map<string, Message>();
  for (const m of inStore) if (m.conversation_id === conversationId) own.set(m.id, m);
  for (const m of streamCache.values()) {
    if (m.conversation_id !== conversationId) continue;
    const held = own.get(m.id);
    if (!held || m.content.length >= held.content.length) own.set(m.id, { ...held, ...m, local_sources: held?.local_sources ?? m.local_sources });
  }
  const out = loaded.map((m) => {
    const mine = own.get(m.id);
    if (!mine || mine.content.length < m.content.length) return m;
    const sources = mine.local_sources ?? m.local_sources;
    return { ...mine, ...(sources ? { local_sources: sources } : {}) };
  });
  for (const m of own.values()) if (!loaded.some((l) => l.id === m.id) && !m.id.startsWith('__pending')) out.push(m);
  return out;
}

/** The conversations whose title the user is typing or saving: the automatic title leaves them alone. */
const renaming = new Set<string>();
export const isBeingRenamed = (id: string): boolean => renaming.has(id);
export const beginRename = (id: string): void => void renaming.add(id);
export const renameEnded = (id: string): void => void renaming.delete(id);

/** The conversation's thread: as shown when it is open, else as stored with the page's longer replies. */
export async function threadOf(conversationId: string): Promise<Message[]> {
  if (isOpen(conversationId)) {
    await earlierMessagesRead(conversationId);
    if (isOpen(conversationId)) return store().messages;
  }
  const loaded = await call('list_messages', { conversationId });
  return isOpen(conversationId) ? store().messages : mergeLoaded(loaded, conversationId, []);
}

/** The conversation's system text without the web notice: instruction, project, memories, folders. */
export function systemTextOf(conversationId: string | null, s: StoreState = store()): string {
  return conversationSystemText(s.settings.system_prompt, s.conversations, s.projects, conversationId, s.memoriesByProject, s.foldersByProject);
}
