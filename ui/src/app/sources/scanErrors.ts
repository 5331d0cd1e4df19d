// How the folder screens read a scan command's failure.
import { errorText } from '../../errors/friendlyError';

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
