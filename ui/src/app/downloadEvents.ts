// Progress of downloads as the native side reports it.
import { tr } from '../i18n/useT';
import { useStore } from '../store';
import type { DownloadProgress } from '../types';

/** The fraction done, or null when the total is unknown. */
export function progressFraction(p: DownloadProgress): number | null {
  if (typeof p.total !== 'number' || !(p.total > 0)) return null;
  return Math.min(1, p.downloaded / p.total);
}

export function onModelDownload(p: DownloadProgress): void {
  const pct = progressFraction(p);
  const statusText = p.done
    ? tr('app.statusDownloadDone')
    : pct !== null
      ? tr('app.statusDownloadingPct', { pct: Math.round((p.downloaded / (p.total as number)) * 100) })
      : tr('app.statusDownloading');
  useStore.getState().setDownloadProgress(pct, statusText);
}

/** Server install progress; a catalog download in progress owns the status line instead. */
export function onRuntimeDownload(p: DownloadProgress, catalogDownloadRunning: boolean): void {
  if (catalogDownloadRunning) return;
  const pct = progressFraction(p);
  const statusText = p.done
    ? tr('app.statusLoadingModel')
    : pct !== null
      ? tr('app.statusEnginePrepPct', { pct: Math.round(pct * 100) })
      : tr('app.statusEnginePrep');
  useStore.getState().setDownloadProgress(pct, statusText);
}
