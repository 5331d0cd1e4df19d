import type { StoreState } from '../../types';

export const selectMessageCount = (s: StoreState) => s.messages.length;
