// The items of a long horizontal list that are near its view, with a screen's width of margin
// on each side: three years of bars are about ten screens, fifty folder cards about twelve, and
// drawing them all made the list slow to appear. The range moves in steps as the user scrolls,
// so a scroll draws again only when a step is crossed.
import { useCallback, useLayoutEffect, useState, type RefObject } from 'react';

/** The view's width assumed before it is measured (the sheets' own width limit). */
export const VIEW_PX = 820;

export interface ItemRange {
  from: number;
  to: number; // exclusive
}

/** The items of `pitch` px to draw at `scrollLeft` in a view `viewPx` wide, margins included. */
export function visibleRange(count: number, pitch: number, scrollLeft: number, viewPx: number, step: number): ItemRange {
  const view = viewPx > 0 ? viewPx : VIEW_PX;
  const first = Math.floor(Math.max(0, scrollLeft - view) / pitch);
  const from = Math.max(0, Math.floor(first / step) * step);
  const last = Math.ceil((scrollLeft + 2 * view) / pitch);
  const to = Math.min(count, Math.ceil(last / step) * step);
  return { from, to };
}

export function useVisibleRange(ref: RefObject<HTMLElement | null>, count: number, pitch: number, step: number) {
  const [scroll, setScroll] = useState({ left: 0, view: 0 });
  const range = visibleRange(count, pitch, scroll.left, scroll.view, step);
  const onScroll = useCallback(() => {
    const el = ref.current;
    if (!el) return;
    const next = { left: el.scrollLeft, view: el.clientWidth };
    setScroll((prev) => {
      const a = visibleRange(count, pitch, prev.left, prev.view, step);
      const b = visibleRange(count, pitch, next.left, next.view, step);
      return a.from === b.from && a.to === b.to ? prev : next;
    });
  }, [ref, count, pitch, step]);
  // Other data keeps the place the browser left the scroll at.
  useLayoutEffect(onScroll, [onScroll]);
  return { range, onScroll };
}
