// The bars a scrolled chart shows, with a screen's width of margin on each side: three years of
// days are about ten screens of bars, and drawing them all (thousands of SVG elements) made the
// chart slow to appear. The range moves in steps as the user scrolls, so a scroll draws again
// only when a step is crossed.
import { useCallback, useLayoutEffect, useState, type RefObject } from 'react';

/** The widest the chart's scroll area can be (the sheet's own width limit). */
export const VIEW_PX = 820;
const STEP_BARS = 32;

export interface BarRange {
  from: number;
  to: number; // exclusive
}

/** The bars to draw at `scrollLeft` in a view `viewPx` wide, the margins included. */
export function visibleBars(count: number, pitch: number, scrollLeft: number, viewPx: number): BarRange {
  const view = viewPx > 0 ? viewPx : VIEW_PX;
  const first = Math.floor(Math.max(0, scrollLeft - view) / pitch);
  const from = Math.max(0, Math.floor(first / STEP_BARS) * STEP_BARS);
  const last = Math.ceil((scrollLeft + 2 * view) / pitch);
  const to = Math.min(count, Math.ceil(last / STEP_BARS) * STEP_BARS);
  return { from, to };
}

export function useVisibleBars(ref: RefObject<HTMLElement | null>, count: number, pitch: number) {
  const [scroll, setScroll] = useState({ left: 0, view: 0 });
  const range = visibleBars(count, pitch, scroll.left, scroll.view);
  const onScroll = useCallback(() => {
    const el = ref.current;
    if (!el) return;
    const next = { left: el.scrollLeft, view: el.clientWidth };
    setScroll((prev) => {
      const a = visibleBars(count, pitch, prev.left, prev.view);
      const b = visibleBars(count, pitch, next.left, next.view);
      return a.from === b.from && a.to === b.to ? prev : next;
    });
  }, [ref, count, pitch]);
  // Other data keeps the place the browser left the scroll at.
  useLayoutEffect(onScroll, [onScroll]);
  return { range, onScroll };
}
