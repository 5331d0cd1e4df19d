// The one door from the page to the native side. The shell installs `window.__QUOREL__` at
// document start; nothing else in the page reads it, so tests swap it for a scripted fake.

export type Platform = 'linux' | 'macos';

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  multiple?: boolean;
  directory?: boolean;
  filters?: DialogFilter[];
}

export interface DragDropEvent {
  type: 'enter' | 'over' | 'drop' | 'leave';
  paths: string[];
  position: { x: number; y: number };
}

export type Unlisten = () => void;

export interface QuorelBridge {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, cb: (payload: unknown) => void): Promise<Unlisten>;
  app: { getVersion(): Promise<string> };
  dialog: { open(o: OpenDialogOptions): Promise<string | string[] | null> };
  clipboard: { writeText(text: string): Promise<void> };
  window: {
    minimize(): Promise<void>;
    toggleMaximize(): Promise<void>;
    close(): Promise<void>;
    isMaximized(): Promise<boolean>;
    isFullscreen(): Promise<boolean>;
    onResized(cb: () => void): Promise<Unlisten>;
    startDragging(): Promise<void>;
  };
  onDragDrop(cb: (e: DragDropEvent) => void): Promise<Unlisten>;
  platform: Platform;
}

declare global {
  interface Window {
    __QUOREL__?: QuorelBridge;
  }
}

export const MISSING_BRIDGE = 'Pont natif indisponible : window.__QUOREL__ est absent.';

function current(): QuorelBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__QUOREL__;
}

/** Runs `f` on the bridge; without one, a rejection that says so (never a synchronous throw). */
function use<T>(f: (b: QuorelBridge) => Promise<T>): Promise<T> {
  const b = current();
  if (!b) return Promise.reject(new Error(MISSING_BRIDGE));
  try {
    return f(b);
  } catch (e) {
    return Promise.reject(e);
  }
}

/** Calls a named command. Rejects with the native error text unchanged (a string). */
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const b = current();
  // Rejected like any native failure (a string), so callers show one kind of error.
  if (!b) return Promise.reject(MISSING_BRIDGE);
  return b.invoke(cmd, args) as Promise<T>;
}

/** Subscribes to a native event; resolves the function that ends the subscription. */
export function listen<T = unknown>(event: string, cb: (payload: T) => void): Promise<Unlisten> {
  return use((b) => b.listen(event, cb as (payload: unknown) => void));
}

export const getVersion = (): Promise<string> => use((b) => b.app.getVersion());

export const openDialog = (o: OpenDialogOptions): Promise<string | string[] | null> => use((b) => b.dialog.open(o));

export const writeClipboardText = (text: string): Promise<void> => use((b) => b.clipboard.writeText(text));

export const windowControls = {
  minimize: (): Promise<void> => use((b) => b.window.minimize()),
  toggleMaximize: (): Promise<void> => use((b) => b.window.toggleMaximize()),
  close: (): Promise<void> => use((b) => b.window.close()),
  isMaximized: (): Promise<boolean> => use((b) => b.window.isMaximized()),
  isFullscreen: (): Promise<boolean> => use((b) => b.window.isFullscreen()),
  onResized: (cb: () => void): Promise<Unlisten> => use((b) => b.window.onResized(cb)),
  startDragging: (): Promise<void> => use((b) => b.window.startDragging()),
};

export const onDragDrop = (cb: (e: DragDropEvent) => void): Promise<Unlisten> => use((b) => b.onDragDrop(cb));

/** The host platform; Linux when the bridge is missing so the page still renders its own chrome. */
export function platform(): Platform {
  return current()?.platform === 'macos' ? 'macos' : 'linux';
}
