// The background check's damage event, heard from the page's entry script on: the check may
// finish before the application subscribes to anything, and after the start-up has read the
// boot answer. Small on purpose, as the entry script is.
import { subscribe } from '../native/commands';

let heard: string | null = null;
let tell: ((path: string) => void) | null = null;

export function listenForStoreDamage(): void {
  heard = null;
  tell = null;
  subscribe('store:damaged', ({ path }) => (tell ? tell(path) : (heard = path))).catch(() => {});
}

/** From now on the event is told by `teller`; returns the damage heard before, if any. */
export function tellStoreDamageBy(teller: (path: string) => void): string | null {
  tell = teller;
  const before = heard;
  heard = null;
  return before;
}
