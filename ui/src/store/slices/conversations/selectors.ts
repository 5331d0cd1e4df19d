import type { StoreState } from '../../types';

export const selectActiveConversation = (s: StoreState) => s.conversations.find((c) => c.id === s.activeId);
export const selectActiveProjectId = (s: StoreState) => selectActiveConversation(s)?.project_id ?? null;
