import type { Conversation } from '../../../types';

export interface ConversationsFields {
  conversations: Conversation[];
  activeId: string | null;
}

export const initialConversationsFields = (): ConversationsFields => ({ conversations: [], activeId: null });
