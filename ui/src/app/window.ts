// The window's own controls, for the page's title bar on platforms where it draws its chrome.
import { windowControls } from '../native/bridge';

const quietly = (f: () => Promise<void>) => (): void => void f().catch(() => {});

export const minimizeWindow = quietly(windowControls.minimize);
export const toggleMaximizeWindow = quietly(windowControls.toggleMaximize);
export const closeWindow = quietly(windowControls.close);
export const startWindowDrag = quietly(windowControls.startDragging);

/** Calls `cb` with the maximised state now and at every resize; resolves the unsubscribe function. */
export function watchMaximized(cb: (maximized: boolean) => void): () => void {
  let alive = true;
  let unlisten: (() => void) | undefined;
  const sync = () => windowControls.isMaximized().then((m) => alive && cb(m), () => {});
  void sync();
  windowControls.onResized(sync).then((u) => (alive ? (unlisten = u) : u()), () => {});
  return () => {
    alive = false;
    unlisten?.();
  };
}
