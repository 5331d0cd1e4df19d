import type { Message } from '../../../types';
import type { StoreSet } from '../../types';

export interface ChatActions {
  setMessages(messages: Message[]): void;
  /** Applies a change to the open thread. */
  updateMessages(change: (messages: Message[]) => Message[]): void;
  /** Streaming starts with a status text, or ends and empties the status line. */
  setStreaming(on: boolean, statusText?: string): void;
}

export const chatActions = (set: StoreSet): ChatActions => ({
  setMessages: (messages) => set({ messages }),
  updateMessages: (change) => set((s) => ({ messages: change(s.messages) })),
  setStreaming: (streaming, statusText = '') => set({ streaming, statusText }),
});
