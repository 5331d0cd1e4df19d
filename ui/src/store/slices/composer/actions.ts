import type { AttachmentItem } from '../../../chat/envelope';
import type { StoreSet } from '../../types';

export interface ComposerActions {
  setDraft(draft: string): void;
  setAttachments(list: AttachmentItem[]): void;
  removeAttachment(id: string): void;
  setAttaching(on: boolean): void;
  setDropActive(on: boolean): void;
  focusComposer(): void;
  setEphemeral(on: boolean): void;
  /** Empties the draft and the attachments. */
  clearComposer(): void;
}

export const composerActions = (set: StoreSet): ComposerActions => ({
  setDraft: (draft) => set({ draft }),
  setAttachments: (attachments) => set({ attachments }),
  removeAttachment: (id) => set((s) => ({ attachments: s.attachments.filter((a) => a.id !== id) })),
  setAttaching: (attaching) => set({ attaching }),
  setDropActive: (dropActive) => set({ dropActive }),
  focusComposer: () => set((s) => ({ focusKey: s.focusKey + 1 })),
  setEphemeral: (ephemeral) => set({ ephemeral }),
  clearComposer: () => set({ draft: '', attachments: [] }),
});
