import type { Conversation, Message } from '../../../types';
import type { StoreSet } from '../../types';

export interface ConversationsActions {
  setConversations(list: Conversation[]): void;
  /** Opens a conversation (or none) with its messages, on the chat screen, with no error. */
  openConversation(id: string | null, messages: Message[], conversations?: Conversation[]): void;
  /** Changes the open conversation without leaving the current screen. */
  setActive(id: string | null, messages: Message[]): void;
}

export const conversationsActions = (set: StoreSet): ConversationsActions => ({
  setConversations: (conversations) => set({ conversations }),
  openConversation: (activeId, messages, conversations) =>
    set({ activeId, messages, screen: 'chat', error: null, ...(conversations ? { conversations } : {}) }),
  setActive: (activeId, messages) => set({ activeId, messages }),
});
