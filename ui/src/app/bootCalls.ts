// The start-up reads, issued the moment the page's first script runs rather than after the
// application has loaded and painted. They are reads without lasting effect and are made in the
// start-up order; the start-up sequence still takes their answers step by step.
import { call } from '../native/commands';

export function startBootCalls() {
  const boot = call('get_boot');
  const catalog = call('get_catalog');
  const settings = call('get_settings');
  const models = call('list_local_models');
  const conversations = call('list_conversations');
  const projects = call('list_projects');
  // A rejection is read by the step that awaits it; until then it must not count as unhandled.
  for (const p of [boot, catalog, settings, models, conversations, projects]) p.catch(() => {});
  return { boot, catalog, settings, models, conversations, projects };
}

export type BootCalls = ReturnType<typeof startBootCalls>;

let early: BootCalls | null = null;

/** Starts the reads ahead of the application (once, from the page's entry script). */
export function startBootCallsEarly(): void {
  early ??= startBootCalls();
}

/** The reads started ahead, handed out once; later start-ups issue their own. */
export function takeBootCalls(): BootCalls | null {
  const calls = early;
  early = null;
  return calls;
}
