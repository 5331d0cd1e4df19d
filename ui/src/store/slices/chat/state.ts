import type { Message } from '../../../types';

export interface ChatFields {
  /** The open conversation's messages, with the page's pending placeholders. */
  messages: Message[];
  streaming: boolean;
  /** The reply being streamed and its conversation (Stop works only while that one is open). */
  streamingMessageId: string | null;
  streamingConversationId: string | null;
  /** Conversations whose reply finished while another one was open. */
  unread: string[];
  /** A compaction request runs (the compact button spins). */
  compacting: boolean;
}

export const initialChatFields = (): ChatFields => ({
  messages: [],
  streaming: false,
  streamingMessageId: null,
  streamingConversationId: null,
  unread: [],
  compacting: false,
});
