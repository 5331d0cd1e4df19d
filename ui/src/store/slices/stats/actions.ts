import type { UsageStats } from '../../../types';
import type { StoreSet } from '../../types';
import type { StatsRange } from './state';

export interface StatsActions {
  /** The range, with its dates for "custom" (cleared for any other range). */
  setStatsRange(range: StatsRange, start?: string | null, end?: string | null): void;
  statsRequested(): void;
  statsReceived(stats: UsageStats): void;
  statsFailed(error: string): void;
  /** The request in flight will not be answered here: loading ends, figures stay. */
  statsAbandoned(): void;
}

export const statsActions = (set: StoreSet): StatsActions => ({
  setStatsRange: (range, start = null, end = null) =>
    set(range === 'custom' ? { statsRange: range, statsStart: start, statsEnd: end } : { statsRange: range, statsStart: null, statsEnd: null }),
  statsRequested: () => set({ statsLoading: true, statsError: null }),
  statsReceived: (stats) => set({ stats, statsLoading: false }),
  statsFailed: (statsError) => set({ statsError, statsLoading: false }),
  statsAbandoned: () => set({ statsLoading: false }),
});
