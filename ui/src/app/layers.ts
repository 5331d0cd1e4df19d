// The stack of what is open above the window: menus, panels, popups and dialogs, in the order
// they opened. The top one owns Escape, and nothing below it sees the key; while a modal one
// (a popup or dialog with a backdrop) is open, the window's shortcuts do nothing, Tab stays
// inside it, and the focus goes back to what opened it when it closes.

export interface Layer {
  /** Escape while this layer is the top one. */
  escape(): void;
  /** Has a backdrop: blocks the window's shortcuts and keeps the focus inside `root`. */
  modal: boolean;
  /** A menu or panel left open: closed when a modal layer opens above it. */
  transient?: boolean;
  root?(): HTMLElement | null;
}

const stack: Layer[] = [];
let listening = false;

const FOCUSABLE = 'button:not(:disabled), [href], input:not(:disabled), select:not(:disabled), textarea:not(:disabled), [tabindex]:not([tabindex="-1"])';

/** Opens a layer on top; the returned function takes it off again. */
export function openLayer(layer: Layer): () => void {
  if (!listening && typeof window !== 'undefined') {
    // Ahead of every other key handler of the page: the capture phase on the window.
    window.addEventListener('keydown', onLayerKey, true);
    listening = true;
  }
  if (layer.modal) for (const below of stack.filter((l) => l.transient)) below.escape();
  stack.push(layer);
  return () => {
    const i = stack.indexOf(layer);
    if (i >= 0) stack.splice(i, 1);
  };
}

export const modalLayerOpen = (): boolean => stack.some((l) => l.modal);

function onLayerKey(e: KeyboardEvent): void {
  const top = stack.at(-1);
  if (!top) return;
  if (e.key === 'Escape') {
    e.preventDefault();
    // Immediate: a key sent to the window itself has the window's other listeners on the
    // same target, which a plain stop would still let run.
    e.stopImmediatePropagation();
    top.escape();
  } else if ((e.key === 'Tab' || e.code === 'Tab') && top.modal) {
    // (WebKitGTK may name a shifted Tab "Unidentified"; its code stays "Tab".)
    keepTabInside(e, top.root?.() ?? null);
  }
}

function keepTabInside(e: KeyboardEvent, root: HTMLElement | null): void {
  if (!root) return;
  const all = [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => el.getClientRects().length > 0);
  const at = document.activeElement;
  const first = all[0];
  const last = all.at(-1);
  let next: HTMLElement | undefined;
  if (!first) next = root;
  else if (!(at instanceof Node) || !root.contains(at)) next = e.shiftKey ? last : first;
  else if (e.shiftKey && at === first) next = last;
  else if (!e.shiftKey && at === last) next = first;
  if (!next) return;
  e.preventDefault();
  next.focus();
}
