import type { Message } from '../../../types';

/** What the conversations' work is doing; its transitions are in app/chat/work.ts. */
export type WorkPhase = 'idle' | 'preparing' | 'streaming' | 'continuing' | 'compacting' | 'stopping';

export interface Work {
  phase: WorkPhase;
  /** The conversation the work is on (empty while a send still creates it; null when idle). */
  conversationId: string | null;
  /** The token of the turn holding the work (0 for a compaction or none). */
  token: number;
}

export const IDLE_WORK: Work = { phase: 'idle', conversationId: null, token: 0 };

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
  /** The one work of the page's conversations (the engine holds one at a time). */
  work: Work;
}

export const initialChatFields = (): ChatFields => ({
  messages: [],
  streaming: false,
  streamingMessageId: null,
  streamingConversationId: null,
  unread: [],
  compacting: false,
  work: IDLE_WORK,
});
