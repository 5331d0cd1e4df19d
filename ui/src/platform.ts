// Platform classes on the document element. macOS keeps its own window buttons over the page;
// Linux (and Windows) get the page's own controls and drag strip ("platform-winlinux").
import { platform, windowControls } from './native/bridge';

export type PlatformClass = 'platform-macos' | 'platform-winlinux';

export const platformClass = (): PlatformClass => (platform() === 'macos' ? 'platform-macos' : 'platform-winlinux');

async function syncFullscreen(root: HTMLElement): Promise<void> {
  try {
    root.classList.toggle('is-fullscreen', await windowControls.isFullscreen());
  } catch {
    // the window state is a nicety; keep the last one
  }
}

/** Sets the platform class and keeps "is-fullscreen" in step with the window. */
export function installPlatformClasses(root: HTMLElement = document.documentElement): void {
  root.classList.add(platformClass());
  void syncFullscreen(root);
  windowControls.onResized(() => void syncFullscreen(root)).catch(() => {});
}
