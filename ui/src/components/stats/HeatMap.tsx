// The activity heat map: one 11-pixel cell per day, weeks as columns from Monday, drawn in SVG.
import { memo, useLayoutEffect, useMemo, useRef } from 'react';
import { useT } from '../../i18n/useT';
import type { UsageHeatDay } from '../../types';
import { formatCompact } from '../../util/numbers';
import { longDate } from './format';
import { hoverTip } from './hoverTip';
import { showLatest } from './showLatest';
import { HEAT_COLOURS, heatColumns, monthLabels } from './layout';

const CELL = 11;
const GAP = 3;
const PITCH = CELL + GAP;

export const HeatMap = memo(function HeatMap({ days }: { days: UsageHeatDay[] }) {
  const t = useT();
  const columns = useMemo(() => heatColumns(days), [days]);
  const labels = useMemo(() => monthLabels(columns, t.lang), [columns, t.lang]);
  const tip = useMemo(() => hoverTip((i) => {
    const cell = columns[Math.floor(i / 7)]?.[i % 7];
    return cell ? t('stats.heatDayTitle', { date: longDate(cell.day.date, t.lang), tokens: formatCompact(cell.day.tokens, t.lang) }) : '';
  }), [columns, t]);
  const width = Math.max(1, columns.length) * PITCH - GAP;
  const height = 7 * PITCH - GAP;
  const wrap = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => showLatest(wrap.current), [days]);
  return (
    <div className="stats-heat-wrap" ref={wrap}>
      <div className="stats-heat-months-row" style={{ gridTemplateColumns: `repeat(${Math.max(1, columns.length)}, ${CELL}px)` }}>
        {labels.map((label, i) =>
          label ? (
            <span key={i} className="stats-heat-month" style={{ gridColumnStart: i + 1 }}>
              {label}
            </span>
          ) : null,
        )}
      </div>
      <div className="stats-heat-body">
        <svg className="stats-heat" width={width} height={height} viewBox={`0 0 ${width} ${height}`} onMouseOver={tip}>
          {columns.map((col, x) => (
            <g key={x} className="stats-heat-week" transform={`translate(${x * PITCH},0)`}>
              {col.map((cell, y) =>
                cell ? (
                  <rect key={y} className="stats-heat-cell" y={y * PITCH} width={CELL} height={CELL} rx={2} fill={HEAT_COLOURS[cell.level]}
                    data-tip={x * 7 + y} />
                ) : (
                  <rect key={y} className="stats-heat-cell empty" y={y * PITCH} width={CELL} height={CELL} rx={2} />
                ),
              )}
            </g>
          ))}
        </svg>
      </div>
      <div className="stats-heat-legend">
        <span>{t('stats.heatLess')}</span>
        {HEAT_COLOURS.map((c) => (
          <span key={c} className="stats-heat-cell" style={{ background: c }} />
        ))}
        <span>{t('stats.heatMore')}</span>
      </div>
    </div>
  );
});
