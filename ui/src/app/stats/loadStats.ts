// The statistics request: one call of `get_usage_stats` for the sheet's range. A request made
// after another overtakes it, and the older answer is dropped.
import { friendlyError } from '../../errors/friendlyError';
import { call } from '../../native/commands';
import { useStore } from '../../store';

let counter = 0;

/** Makes any request still running stale (the sheet was left or its range changed). */
export function dropPendingStats(): void {
  counter++;
  useStore.getState().statsAbandoned();
}

export async function loadStats(): Promise<void> {
  const ticket = ++counter;
  const store = useStore.getState;
  const { statsRange: range, statsStart, statsEnd } = store();
  store().statsRequested();
  const custom = range === 'custom';
  try {
    const stats = await call('get_usage_stats', { range, start: custom ? statsStart : null, end: custom ? statsEnd : null });
    if (ticket === counter) store().statsReceived(stats);
  } catch (e) {
    if (ticket === counter) store().statsFailed(friendlyError(e));
  }
}
