// The application's event subscriptions, made once when the application component is first shown.
import { subscribe, type EventName, type NativeEvents } from '../native/commands';
import { onModelDownload, onRuntimeDownload } from './downloadEvents';

export interface EventContext {
  /** A catalog download runs: it owns the status line. */
  catalogDownloadRunning(): boolean;
}

type Handlers = { [E in EventName]?: (payload: NativeEvents[E]) => void };

/** Subscribes the handlers; the returned function removes every subscription, even those still pending. */
export function subscribeAll(handlers: Handlers): () => void {
  let live = true;
  const offs: (() => void)[] = [];
  for (const [event, cb] of Object.entries(handlers) as [EventName, (p: unknown) => void][]) {
    subscribe(event, cb as (p: NativeEvents[EventName]) => void).then((off) => (live ? offs.push(off) : off()), () => {});
  }
  return () => {
    live = false;
    offs.forEach((off) => off());
  };
}

export function subscribeAppEvents(ctx: EventContext): () => void {
  return subscribeAll({
    'model:download': onModelDownload,
    'runtime:download': (p) => onRuntimeDownload(p, ctx.catalogDownloadRunning()),
  });
}
