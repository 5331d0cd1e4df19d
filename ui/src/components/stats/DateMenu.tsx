// The range button of the statistics sheet and its panel: the named ranges and a custom span
// typed in the interface language's date format.
import { Calendar } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import type { TranslationKey } from '../../i18n/translate';
import { useT } from '../../i18n/useT';
import { useStore } from '../../store';
import { useLayer } from '../useLayer';
import type { StatsRange } from '../../store/slices/stats/state';
import { displayDate, parseDisplayDate } from './format';

const NAMED_RANGES: readonly [StatsRange, TranslationKey][] = [
  ['1d', 'stats.range1d'],
  ['7d', 'stats.range7d'],
  ['30d', 'stats.range30d'],
  ['mtd', 'stats.rangeMtd'],
  ['last_month', 'stats.rangeLastMonth'],
  ['this_year', 'stats.rangeThisYear'],
  ['all', 'stats.rangeAll'],
];

export function DateMenu() {
  const t = useT();
  const range = useStore((s) => s.statsRange);
  const customStart = useStore((s) => s.statsStart);
  const customEnd = useStore((s) => s.statsEnd);
  const stats = useStore((s) => s.stats);
  const setRange = useStore((s) => s.setStatsRange);
  const [open, setOpen] = useState(false);
  const [from, setFrom] = useState('');
  const [to, setTo] = useState('');
  const wrap = useRef<HTMLDivElement>(null);
  useLayer(open, () => setOpen(false), { modal: false });

  const shownStart = customStart ?? stats?.range_start ?? '';
  const shownEnd = customEnd ?? stats?.range_end ?? '';
  useEffect(() => {
    setFrom(displayDate(shownStart, t.lang));
    setTo(displayDate(shownEnd, t.lang));
  }, [shownStart, shownEnd, t.lang]);

  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (wrap.current && !wrap.current.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [open]);

  const start = parseDisplayDate(from, t.lang);
  const end = parseDisplayDate(to, t.lang);
  const field = (id: string, label: TranslationKey, value: string, set: (v: string) => void) => (
    <label className="stats-date-field" htmlFor={id}>
      <span>{t(label)}</span>
      <input id={id} type="text" inputMode="numeric" autoComplete="off" spellCheck={false}
        placeholder={t('stats.datePlaceholder')} value={value} onChange={(e) => set(e.target.value)} />
    </label>
  );

  return (
    <div className="stats-date-wrap" ref={wrap}>
      <button type="button" className={`stats-date-btn${open ? ' open' : ''}`} aria-haspopup="dialog" aria-expanded={open}
        onClick={() => setOpen(!open)}>
        <span>
          {stats ? `${displayDate(stats.range_start, t.lang)} - ${displayDate(stats.range_end, t.lang)}` : t('stats.chooseRange')}
        </span>
        <Calendar size={16} strokeWidth={1.7} aria-hidden="true" />
      </button>
      {open && (
        <div className="stats-date-menu" role="dialog" aria-label={t('stats.rangeDialogAria')}>
          <div className="stats-date-presets">
            {NAMED_RANGES.map(([id, label]) => (
              <button key={id} type="button" className={range === id ? 'active' : ''}
                onClick={() => {
                  setRange(id);
                  setOpen(false);
                }}>
                {t(label)}
              </button>
            ))}
          </div>
          <div className="stats-date-sep" />
          <div className="stats-date-custom">
            {field('stats-from', 'stats.from', from, setFrom)}
            {field('stats-to', 'stats.to', to, setTo)}
            <button type="button" className="btn-model primary" disabled={!start || !end}
              onClick={() => {
                setRange('custom', start, end);
                setOpen(false);
              }}>
              {t('stats.apply')}
            </button>
          </div>
        </div>
      )}
    </div>
  );
}
