import type { StoreState } from '../../types';

/** The server state the sidebar shows: loading, ready or idle. */
export const selectServerState = (s: StoreState): 'loading' | 'ready' | 'idle' =>
  s.loadingModel ? 'loading' : s.runtime?.ready ? 'ready' : 'idle';
