// Links in replies: opened in the system browser through the native side, never by the page.
import { friendlyError } from '../../errors/friendlyError';
import { call } from '../../native/commands';
import { useStore } from '../../store';

/** The link's target when it is an http(s) address, else null. */
export function linkTarget(href: string | undefined | null): string | null {
  const t = (href ?? '').trim();
  return /^https?:\/\//i.test(t) ? t : null;
}

/** Opens an address; in offline mode or on failure, the error toast and nothing opens. */
export async function openReplyLink(url: string): Promise<void> {
  try {
    await call('open_external_url', { url });
  } catch (e) {
    useStore.getState().pushToast('error', friendlyError(e));
  }
}
