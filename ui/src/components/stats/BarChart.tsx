// Tokens per day, one stacked bar per day split by model, drawn in SVG.
import { memo, useLayoutEffect, useMemo, useRef } from 'react';
import { useT } from '../../i18n/useT';
import type { UsageDayPoint, UsageModelSlice } from '../../types';
import { formatCompact } from '../../util/numbers';
import { dateFormat, dayAtNoon, longDate } from './format';
import { hoverTip } from './hoverTip';
import { showLatest } from './showLatest';
import { BAR_MAX_PX, MODEL_COLOURS, bars } from './layout';
import { useVisibleRange } from '../useVisibleRange';

const LABEL_BAND = 22;
const LABEL_PX = 48; // room one day label needs: a short range labels every bar, denser charts every few days
const STEP_BARS = 32;

export const BarChart = memo(function BarChart({ days, models }: { days: UsageDayPoint[]; models: UsageModelSlice[] }) {
  const t = useT();
  const layout = useMemo(() => bars(days), [days]);
  const pitch = days.length <= 14 ? LABEL_PX : days.length <= 62 ? 18 : 8;
  const barWidth = Math.max(4, pitch - (pitch > 8 ? 8 : 2));
  const labelEvery = Math.max(1, Math.ceil(LABEL_PX / pitch));
  const width = Math.max(1, days.length * pitch);
  const height = BAR_MAX_PX + LABEL_BAND;
  const fmt = dateFormat(t.lang, 'dayMonth');
  const wrap = useRef<HTMLDivElement>(null);
  const { range, onScroll } = useVisibleRange(wrap, days.length, pitch, STEP_BARS);
  // Each new range opens on its most recent days; scrolling within it stays the user's.
  useLayoutEffect(() => {
    showLatest(wrap.current);
    onScroll();
  }, [days]);
  const tip = useMemo(() => hoverTip((i) => {
    const day = days[i];
    return day ? t('stats.barDayTitle', { date: longDate(day.date, t.lang), tokens: formatCompact(day.tokens, t.lang) }) : '';
  }), [days, t]);

  return (
    <>
      <div className="stats-bars-wrap" ref={wrap} onScroll={onScroll}>
        <svg className="stats-bars" role="img" aria-label={t('stats.dailyUsageAria')} width={width} height={height} viewBox={`0 0 ${width} ${height}`} onMouseOver={tip}>
          {layout.slice(range.from, range.to).map((bar, k) => {
            const i = range.from + k;
            const x = i * pitch + (pitch - barWidth) / 2;
            let top = BAR_MAX_PX;
            const noon = dayAtNoon(bar.day.date);
            return (
              <g key={bar.day.date} className="stats-bar-col">
                <rect className="stats-bar-track" x={x} y={0} width={barWidth} height={BAR_MAX_PX} rx={3} data-tip={i} />
                <g className="stats-bar-stack" data-height={bar.height}>
                  {bar.segments.map((s) => {
                    const h = (s.pct / 100) * bar.height;
                    top -= h;
                    return <rect key={s.model} className="stats-bar-seg" x={x} y={top} width={barWidth} height={h} fill={s.colour} />;
                  })}
                </g>
                {i % labelEvery === 0 && (
                  <text className="stats-bar-label" x={i * pitch + pitch / 2} y={BAR_MAX_PX + 15} textAnchor="middle">
                    {noon ? fmt.format(noon) : bar.day.date}
                  </text>
                )}
              </g>
            );
          })}
        </svg>
      </div>
      {models.length > 0 ? (
        <ul className="stats-legend">
          {models.slice(0, 5).map((m, i) => (
            <li key={m.model}>
              <span className="stats-legend-swatch" style={{ background: MODEL_COLOURS[i] }} />
              {m.model}
            </li>
          ))}
        </ul>
      ) : (
        <p className="stats-empty">{t('stats.emptyPeriod')}</p>
      )}
    </>
  );
});
