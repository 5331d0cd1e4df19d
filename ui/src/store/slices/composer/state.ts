import type { AttachmentItem } from '../../../chat/envelope';

export interface ComposerFields {
  draft: string;
  /** The files attached to the next message, fitted to the context (at most 10). */
  attachments: AttachmentItem[];
  /** An attachment intake runs. */
  attaching: boolean;
  /** Files are dragged over the window. */
  dropActive: boolean;
  /** Each new value asks the composer for the focus. */
  focusKey: number;
  /** The next new conversation is ephemeral, and so is the open one. */
  ephemeral: boolean;
}

export const initialComposerFields = (): ComposerFields => ({
  draft: '',
  attachments: [],
  attaching: false,
  dropActive: false,
  focusKey: 0,
  ephemeral: false,
});
