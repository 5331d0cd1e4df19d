import type { Message } from '../../../types';

export interface ChatFields {
  /** The open conversation's messages, with the page's pending placeholders. */
  messages: Message[];
  streaming: boolean;
}

export const initialChatFields = (): ChatFields => ({ messages: [], streaming: false });
