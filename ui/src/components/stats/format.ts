// Figures and dates of the statistics sheet. Dates travel as YYYY-MM-DD; the sheet shows and
// reads them as MM/DD/YYYY in English and DD/MM/YYYY in French.
import type { Lang } from '../../i18n/translate';
import { localeOf } from '../../util/numbers';

const ISO_DAY = /^(\d{4})-(\d{2})-(\d{2})$/;

export function displayDate(text: string, lang: Lang): string {
  const m = ISO_DAY.exec(text.trim());
  if (!m) return text;
  const [, y, mo, d] = m;
  return lang === 'en' ? `${mo}/${d}/${y}` : `${d}/${mo}/${y}`;
}

/** A date typed in the sheet's format, as YYYY-MM-DD; null unless it is a real calendar day. */
export function parseDisplayDate(text: string, lang: Lang): string | null {
  const m = /^(\d{1,2})\/(\d{1,2})\/(\d{4})$/.exec(text.trim());
  if (!m) return null;
  const [a, b, year] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const [month, day] = lang === 'en' ? [a, b] : [b, a];
  if (month < 1 || month > 12 || day < 1 || day > 31) return null;
  const probe = new Date(Date.UTC(year, month - 1, day));
  // Date.UTC maps years 0..99 onto 1900..1999; set the year again to keep it as typed.
  probe.setUTCFullYear(year);
  if (probe.getUTCFullYear() !== year || probe.getUTCMonth() !== month - 1 || probe.getUTCDate() !== day) return null;
  return `${m[3]}-${String(month).padStart(2, '0')}-${String(day).padStart(2, '0')}`;
}

/** The heat-map level 0..4 of a day's tokens against the greatest day of the range. */
export function heatLevel(tokens: number, greatest: number): number {
  if (tokens <= 0 || greatest <= 0) return 0;
  const r = tokens / greatest;
  if (r > 0.75) return 4;
  if (r > 0.5) return 3;
  if (r > 0.25) return 2;
  return 1;
}

/** A YYYY-MM-DD day at local noon, so that no time zone moves it to a neighbouring day. */
export function dayAtNoon(text: string): Date | null {
  const m = ISO_DAY.exec(text.trim());
  if (!m) return null;
  const d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]), 12);
  return Number.isNaN(d.getTime()) ? null : d;
}

// Building a date format is costly (a three-year chart formats thousands of days): one per
// locale and style, kept for the life of the page.
const formats = new Map<string, Intl.DateTimeFormat>();
export function dateFormat(lang: Lang, style: 'long' | 'month' | 'narrow' | 'dayMonth'): Intl.DateTimeFormat {
  const key = `${lang}:${style}`;
  let f = formats.get(key);
  if (!f) {
    const options: Intl.DateTimeFormatOptions =
      style === 'long' ? { day: 'numeric', month: 'short', year: 'numeric' }
        : style === 'month' ? { month: 'long', year: 'numeric' }
          : style === 'narrow' ? { month: 'narrow' }
            : { day: 'numeric', month: 'short' };
    f = new Intl.DateTimeFormat(localeOf(lang), options);
    formats.set(key, f);
  }
  return f;
}

/** "5 févr. 2025" / "Feb 5, 2025"; text that is not a day stays as it is. */
export function longDate(text: string, lang: Lang): string {
  const d = dayAtNoon(text);
  return d ? dateFormat(lang, 'long').format(d) : text;
}

/** "Février 2025" / "February 2025" for "2025-02"; other text stays as it is. */
export function monthName(text: string, lang: Lang): string {
  const m = /^(\d{4})-(\d{1,2})$/.exec(text.trim());
  if (!m) return text;
  const name = dateFormat(lang, 'month').format(new Date(Number(m[1]), Number(m[2]) - 1, 1, 12));
  return name.charAt(0).toUpperCase() + name.slice(1);
}

/** Monday 0 … Sunday 6. */
export const weekdayFromMonday = (d: Date): number => (d.getDay() + 6) % 7;
