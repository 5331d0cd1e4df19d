// Which of a thread's last messages are drawn: before the opened thread paints, those that fill
// its view; once painted, a screen more above what is seen; then more as the user scrolls
// toward them, what is seen kept in place. However long the thread, the rest stays undrawn. The
// first one drawn is held by its id, so messages coming at either end leave the drawn ones be.
import { useEffect, useLayoutEffect, useRef, useState, type RefObject } from 'react';
import type { Message } from '../../types';

/** The last turn, a question and its reply, drawn first. */
const FIRST_DRAWN = 2;
/** Drawn by a view that has no height yet (not laid out), which cannot be measured. */
const UNMEASURED = 16;
/** Added at most at once, whatever the estimate says. */
const MOST_ADDED = 16;

interface Drawn {
  conversation: string | null;
  /** The first message drawn; none at first, or once it is gone: the last turn. */
  from: string | null;
  painted: boolean;
}

const opened = (conversation: string | null): Drawn => ({ conversation, from: null, painted: false });

/** The index of the first message drawn, and the scroll handler of the thread's view. */
export function useDrawnTail(ref: RefObject<HTMLDivElement | null>, conversation: string | null, messages: readonly Message[]): { start: number; onScroll(): void } {
  const [state, setState] = useState<Drawn>(() => opened(conversation));
  const drawn = state.conversation === conversation ? state : opened(conversation);
  const total = messages.length;
  const held = drawn.from === null ? -1 : messages.findIndex((m) => m.id === drawn.from);
  const start = held >= 0 ? held : Math.max(0, total - FIRST_DRAWN);
  const anchor = useRef<{ height: number; top: number } | null>(null);

  // Messages to add: what the view lacks, over the height of those drawn.
  const lacking = (el: HTMLElement): number => {
    if (start === 0) return 0;
    if (el.clientHeight === 0) return Math.max(0, UNMEASURED - (total - start));
    const above = drawn.painted ? el.scrollTop : el.scrollHeight - el.clientHeight;
    const wanted = drawn.painted ? el.clientHeight : 0;
    if (above >= wanted) return 0;
    const each = Math.max(1, el.scrollHeight / (total - start));
    return Math.min(MOST_ADDED, Math.ceil((wanted - above) / each));
  };
  const grow = (el: HTMLElement) => {
    const add = lacking(el);
    if (total === 0 || (add === 0 && held >= 0)) return;
    if (add > 0 && drawn.painted) anchor.current = { height: el.scrollHeight, top: el.scrollTop };
    setState({ ...drawn, from: messages[Math.max(0, start - add)].id });
  };

  // Before the paint, growing draws again at once; after it, what was seen stays in place.
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const a = anchor.current;
    anchor.current = null;
    if (a) el.scrollTop = a.top + (el.scrollHeight - a.height);
    grow(el);
  }, [conversation, total, start, drawn.painted]);

  useEffect(() => {
    if (drawn.painted) return;
    let timer = 0;
    const frame = requestAnimationFrame(() => {
      timer = window.setTimeout(() => setState((s) => ({ ...(s.conversation === conversation ? s : opened(conversation)), painted: true })), 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      window.clearTimeout(timer);
    };
  }, [conversation, drawn.painted]);

  const onScroll = () => {
    const el = ref.current;
    if (el && drawn.painted) grow(el);
  };
  return { start, onScroll };
}
