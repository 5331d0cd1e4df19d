import type { StoreState } from '../../types';

export const selectProject = (id: string | null) => (s: StoreState) => (id ? s.projects.find((p) => p.id === id) : undefined);
