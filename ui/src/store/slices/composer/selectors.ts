import type { StoreState } from '../../types';

/** The draft can be sent when it is not blank or a file is attached. */
export const selectCanSend = (s: StoreState) => s.draft.trim() !== '' || s.attachments.length > 0;
