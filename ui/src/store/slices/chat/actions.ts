import type { Message } from '../../../types';
import type { StoreSet } from '../../types';
import type { Work } from './state';

export interface ChatActions {
  setMessages(messages: Message[]): void;
  /** Applies a change to the open thread. */
  updateMessages(change: (messages: Message[]) => Message[]): void;
  /** Streaming starts with a status text, or ends and empties the status line. */
  setStreaming(on: boolean, statusText?: string): void;
  setStreamingIds(conversationId: string | null, messageId: string | null): void;
  markUnread(conversationId: string): void;
  clearUnread(conversationId: string): void;
  setCompacting(on: boolean): void;
  /** Only app/chat/work.ts calls it: the work's transitions are decided there. */
  setWork(work: Work): void;
}

export const chatActions = (set: StoreSet): ChatActions => ({
  setMessages: (messages) => set({ messages }),
  updateMessages: (change) => set((s) => ({ messages: change(s.messages) })),
  setStreaming: (streaming, statusText = '') => set({ streaming, statusText }),
  setStreamingIds: (streamingConversationId, streamingMessageId) => set({ streamingConversationId, streamingMessageId }),
  markUnread: (id) => set((s) => (s.unread.includes(id) ? {} : { unread: [...s.unread, id] })),
  clearUnread: (id) => set((s) => (s.unread.includes(id) ? { unread: s.unread.filter((u) => u !== id) } : {})),
  setCompacting: (compacting) => set({ compacting }),
  setWork: (work) => set({ work }),
});
