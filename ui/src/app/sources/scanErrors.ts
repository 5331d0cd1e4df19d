// How the folder screens read a scan command's failure.
import { comparisonKey, errorText, friendlyError } from '../../errors/friendlyError';
import { tr } from '../../i18n/useT';

const lowered = (e: unknown) => errorText(e).toLowerCase();

/** Another scan holds the scanner. */
export const isScanRefusal = (e: unknown): boolean => lowered(e).includes('scan est déjà en cours');

export const isScanCancellation = (e: unknown): boolean => lowered(e).includes('annul');

export const STALE_AFTER_MS = 900_000;

/** Roots to rescan on showing the screen: one never scanned, unreadable or older than 15 minutes. */
export function rootsAreStale(roots: { last_scan_at: string | null }[], now: number): boolean {
  return roots.some((r) => {
    if (!r.last_scan_at) return true;
    const at = Date.parse(r.last_scan_at);
    return Number.isNaN(at) || at < now - STALE_AFTER_MS;
  });
}

const isMissing = (error: string) => comparisonKey(error).includes('dossier introuvable');
const isDenied = (error: string) => comparisonKey(error).includes('acces dossier non autorise');

/** A folder that could not be scanned, named, in the interface language. */
export function unscannedText(label: string, error: string): string {
  if (isMissing(error)) return tr('sources.folderMissing', { label });
  if (isDenied(error)) return tr('sources.folderDenied', { label });
  return tr('sources.folderNotRescanned', { label, error: friendlyError(error) });
}

/** The short line its card shows. */
export const unscannedCardText = (error: string): string =>
  isMissing(error) ? tr('sources.cardMissing') : tr('sources.cardNotRescanned');

/** A failure of one folder's scan that is about the folder itself, not the scanner. */
export const isFolderFailure = (e: unknown): boolean => isMissing(errorText(e)) || isDenied(errorText(e));
