// The statistics sheet: key figures, the activity heat map and the tokens per day, for a range
// chosen in its date menu. The figures come from one `get_usage_stats` call per range.
import { useEffect } from 'react';
import { dropPendingStats, loadStats } from '../../app/stats/loadStats';
import { useT } from '../../i18n/useT';
import { useStore } from '../../store';
import { BarChart } from './BarChart';
import { DateMenu } from './DateMenu';
import { formatCompact, formatNumber } from '../../util/numbers';
import { displayDate, monthName } from './format';
import { HeatMap } from './HeatMap';

export function StatsSheet() {
  const t = useT();
  const range = useStore((s) => s.statsRange);
  const start = useStore((s) => s.statsStart);
  const end = useStore((s) => s.statsEnd);
  const stats = useStore((s) => s.stats);
  const loading = useStore((s) => s.statsLoading);
  const error = useStore((s) => s.statsError);

  // Loaded each time the sheet opens and on every change of its range.
  useEffect(() => {
    void loadStats();
    return dropPendingStats;
  }, [range, start, end]);

  const waiting = loading && !stats;
  const figure = (n: number | undefined, format: (n: number) => string) => (waiting ? '…' : format(n ?? 0));
  const count = (n: number) => formatNumber(n, t.lang);
  const short = (n: number) => formatCompact(n, t.lang);
  const streak = (n: number | undefined) => (stats ? t('stats.streakDays', { days: n ?? 0 }) : '-');

  return (
    <div className="stats-shell">
      <header className="stats-header">
        <h1 className="stats-title">{t('stats.pageTitle')}</h1>
        <DateMenu />
      </header>
      {error && <p className="error">{error}</p>}
      <div className="stats-kpis">
        <div className="stats-kpi">
          <span className="stats-kpi-label">{t('stats.kpiTokens')}</span>
          <span className="stats-kpi-value">{figure(stats?.tokens, short)}</span>
        </div>
        <div className="stats-kpi">
          <span className="stats-kpi-label">{t('stats.kpiMessages')}</span>
          <span className="stats-kpi-value">{figure(stats?.messages, count)}</span>
        </div>
        <div className="stats-kpi">
          <span className="stats-kpi-label">{t('stats.kpiActiveChats')}</span>
          <span className="stats-kpi-value">{figure(stats?.conversations_touched, count)}</span>
        </div>
      </div>
      <section className="stats-card">
        <div className="stats-card-head">
          <div>
            <h2>{t('stats.activity')}</h2>
            <p>
              {stats
                ? t('stats.activityLeadRange', { start: displayDate(stats.range_start, t.lang), end: displayDate(stats.range_end, t.lang) })
                : t('stats.activityLeadDefault')}
            </p>
          </div>
          <span className="stats-total">
            {t('stats.kpiTokens')} {short(stats?.tokens ?? 0)}
          </span>
        </div>
        <HeatMap days={stats?.heatmap ?? []} />
        <dl className="stats-meta">
          <div>
            <dt>{t('stats.mostActiveMonth')}</dt>
            <dd>{stats?.most_active_month ? monthName(stats.most_active_month, t.lang) : '-'}</dd>
          </div>
          <div>
            <dt>{t('stats.mostActiveDay')}</dt>
            <dd>{stats?.most_active_day ? displayDate(stats.most_active_day, t.lang) : '-'}</dd>
          </div>
          <div>
            <dt>{t('stats.longestStreak')}</dt>
            <dd>{streak(stats?.longest_streak)}</dd>
          </div>
          <div>
            <dt>{t('stats.currentStreak')}</dt>
            <dd>{streak(stats?.current_streak)}</dd>
          </div>
        </dl>
      </section>
      <section className="stats-card">
        <div className="stats-card-head">
          <div>
            <h2>{t('stats.usage')}</h2>
            <p>{t('stats.usageLead')}</p>
          </div>
        </div>
        <BarChart days={stats?.days ?? []} models={stats?.by_model ?? []} />
      </section>
    </div>
  );
}
