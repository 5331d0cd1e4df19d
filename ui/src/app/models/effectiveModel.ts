import type { StoreState } from '../../store';

/** The open conversation's model: its own when installed, else the running one, else the first installed. */
export function effectiveModel(s: Pick<StoreState, 'activeId' | 'conversations' | 'models' | 'runtime'>): string | null {
  const installed = new Set(s.models.map((m) => m.path));
  const own = s.conversations.find((c) => c.id === s.activeId)?.model_path;
  if (own && installed.has(own)) return own;
  const running = s.runtime?.model_path;
  if (running && installed.has(running)) return running;
  return s.models[0]?.path ?? null;
}
