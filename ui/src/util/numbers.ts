// Numbers as the interface language writes them: French groups thousands with a narrow no-break
// space and writes the decimal comma ("1 590", "2,7 Go"); English "1,590", "2.7 GB". One
// formatter for every screen, built once per language and number of decimals.
import type { Lang } from '../i18n/lang';

export const localeOf = (lang: Lang): string => (lang === 'en' ? 'en-US' : 'fr-FR');

const formats = new Map<string, Intl.NumberFormat>();
function numberFormat(lang: Lang, decimals: number | undefined): Intl.NumberFormat {
  const key = `${lang}:${decimals}`;
  let f = formats.get(key);
  if (!f) {
    f = new Intl.NumberFormat(localeOf(lang), decimals === undefined ? {} : { minimumFractionDigits: decimals, maximumFractionDigits: decimals });
    formats.set(key, f);
  }
  return f;
}

/** 1590 → "1 590" / "1,590"; with a number of decimals, 2.7 → "2,7" / "2.7" (else up to three). */
export const formatNumber = (n: number, lang: Lang, decimals?: number): string => numberFormat(lang, decimals).format(n);

// Between a figure and its unit French puts a no-break space; English writes "1.5k" as one word
// and "2.7 GB" with a plain space.
const UNIT_GAP: Record<Lang, string> = { fr: '\u00a0', en: '' };
const SIZE_GAP: Record<Lang, string> = { fr: '\u00a0', en: ' ' };

/** 999 → "999", 1499 → "1,5 k" / "1.5k", 2,345,678 → "2,3 M" / "2.3M". */
export function formatCompact(n: number, lang: Lang): string {
  if (n >= 1_000_000) return `${formatNumber(n / 1_000_000, lang, 1)}${UNIT_GAP[lang]}M`;
  if (n >= 1_000) return `${formatNumber(n / 1_000, lang, 1)}${UNIT_GAP[lang]}k`;
  return formatNumber(n, lang);
}

/** The figures of a size label written by the native side ("2.7 Go", "4 Go min") in the interface's way. */
export function sizeLabel(label: string, lang: Lang): string {
  return label.replace(/(\d+(?:\.\d+)?)\s?Go\b/g, (_, figure: string) => {
    const decimals = figure.includes('.') ? figure.split('.')[1].length : 0;
    return `${formatNumber(Number(figure), lang, decimals)}${SIZE_GAP[lang]}${lang === 'en' ? 'GB' : 'Go'}`;
  });
}

/** A size in bytes as the interface writes it, with one decimal: 25225828 → "25,2 Mo" / "25.2 MB"; from 1 GB on, "4,9 Go" / "4.9 GB". */
export function formatBytes(bytes: number, lang: Lang): string {
  const giga = bytes >= 1e9;
  const unit = giga ? (lang === 'en' ? 'GB' : 'Go') : lang === 'en' ? 'MB' : 'Mo';
  return `${formatNumber(bytes / (giga ? 1e9 : 1e6), lang, 1)}${SIZE_GAP[lang]}${unit}`;
}
