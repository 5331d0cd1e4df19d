// A scripted stand-in for the shell's bridge: each command answers from a table, every call is
// recorded in order, and events can be pushed to the page's listeners.
import type { DragDropEvent, Platform, QuorelBridge } from '../native/bridge';

export type Handler = (args: Record<string, unknown>) => unknown;

export interface FakeBridge extends QuorelBridge {
  calls: { cmd: string; args: Record<string, unknown> }[];
  handlers: Record<string, Handler>;
  emit(event: string, payload: unknown): void;
  dropFiles(e: DragDropEvent): void;
  windowCalls: string[];
  clipboardText: string[];
}

/** A handler that throws a string rejects the call with that string, as the shell does. */
export function createFakeBridge(handlers: Record<string, Handler> = {}, platform: Platform = 'linux'): FakeBridge {
  const listeners = new Map<string, Set<(p: unknown) => void>>();
  const dropListeners = new Set<(e: DragDropEvent) => void>();
  const calls: FakeBridge['calls'] = [];
  const windowCalls: string[] = [];
  const clipboardText: string[] = [];
  const win = (name: string) => () => {
    windowCalls.push(name);
    return Promise.resolve();
  };
  const fake: FakeBridge = {
    calls,
    handlers,
    windowCalls,
    clipboardText,
    platform,
    invoke(cmd, args = {}) {
      calls.push({ cmd, args });
      const h = fake.handlers[cmd];
      if (!h) return Promise.reject(`Commande inconnue : ${cmd}`);
      try {
        return Promise.resolve(h(args));
      } catch (e) {
        return Promise.reject(e);
      }
    },
    listen(event, cb) {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      set.add(cb);
      return Promise.resolve(() => set!.delete(cb));
    },
    emit(event, payload) {
      for (const cb of listeners.get(event) ?? []) cb(payload);
    },
    dropFiles(e) {
      for (const cb of dropListeners) cb(e);
    },
    app: { getVersion: () => Promise.resolve('0.2.2') },
    dialog: { open: () => Promise.resolve(null) },
    clipboard: {
      writeText: (t) => {
        clipboardText.push(t);
        return Promise.resolve();
      },
    },
    window: {
      minimize: win('minimize'),
      toggleMaximize: win('toggleMaximize'),
      close: win('close'),
      isMaximized: () => Promise.resolve(false),
      isFullscreen: () => Promise.resolve(false),
      onResized: () => Promise.resolve(() => {}),
      startDragging: win('startDragging'),
    },
    onDragDrop(cb) {
      dropListeners.add(cb);
      return Promise.resolve(() => dropListeners.delete(cb));
    },
  };
  return fake;
}

export function installFakeBridge(fake: FakeBridge): FakeBridge {
  window.__QUOREL__ = fake;
  return fake;
}
