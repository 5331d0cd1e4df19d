import type { UsageStats } from '../../../types';

export type StatsRange = '1d' | '7d' | '30d' | 'mtd' | 'last_month' | 'this_year' | 'all' | 'custom';

export interface StatsFields {
  statsRange: StatsRange;
  /** YYYY-MM-DD, set only with the range "custom". */
  statsStart: string | null;
  statsEnd: string | null;
  stats: UsageStats | null;
  statsLoading: boolean;
  statsError: string | null;
}

export const initialStatsFields = (): StatsFields => ({
  statsRange: '7d',
  statsStart: null,
  statsEnd: null,
  stats: null,
  statsLoading: false,
  statsError: null,
});
