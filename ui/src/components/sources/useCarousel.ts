// A horizontal list scrolled by buttons (one card per step) or by dragging it with the pointer.
import { useCallback, useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';

const EDGE_TOLERANCE_PX = 2;
/** A card's width and the gap between two cards (as the style sheet draws them). */
export const CARD_PX = 220;
export const CARD_GAP_PX = 10;

export interface Carousel {
  ref: React.RefObject<HTMLUListElement | null>;
  /** The list's ref: its edges are measured, and watched, from the moment it is drawn. */
  attach(list: HTMLUListElement | null): void;
  canPrev: boolean;
  canNext: boolean;
  dragging: boolean;
  step(direction: -1 | 1): void;
  onPointerDown(e: ReactPointerEvent<HTMLUListElement>): void;
  onPointerMove(e: ReactPointerEvent<HTMLUListElement>): void;
  onPointerUp(e: ReactPointerEvent<HTMLUListElement>): void;
  onScroll(): void;
}

/** `items` changes whenever the shown list changes, so the edges are measured again. */
export function useCarousel(items: unknown): Carousel {
  const ref = useRef<HTMLUListElement | null>(null);
  const [list, setList] = useState<HTMLUListElement | null>(null);
  const attach = useCallback((el: HTMLUListElement | null) => {
    ref.current = el;
    setList(el);
  }, []);
  const [edges, setEdges] = useState({ canPrev: false, canNext: false });
  const [dragging, setDragging] = useState(false);
  const drag = useRef<{ x: number; scroll: number } | null>(null);

  const measure = useCallback(() => {
    const el = ref.current;
    if (!el) return;
    const canPrev = el.scrollLeft > EDGE_TOLERANCE_PX;
    const canNext = el.scrollWidth - el.clientWidth - el.scrollLeft > EDGE_TOLERANCE_PX;
    setEdges((e) => (e.canPrev === canPrev && e.canNext === canNext ? e : { canPrev, canNext }));
  }, []);

  useEffect(() => {
    measure();
    if (!list || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measure);
    observer.observe(list);
    return () => observer.disconnect();
  }, [items, list, measure]);

  const step = (direction: -1 | 1) => {
    const el = ref.current;
    if (!el) return;
    const card = el.querySelector('li:not([aria-hidden])');
    const width = (card ? card.getBoundingClientRect().width : CARD_PX) + CARD_GAP_PX;
    el.scrollBy({ left: direction * width, behavior: 'smooth' });
  };

  return {
    ref,
    attach,
    ...edges,
    dragging,
    step,
    onScroll: measure,
    onPointerDown: (e) => {
      if ((e.target as HTMLElement).closest('button')) return;
      drag.current = { x: e.clientX, scroll: e.currentTarget.scrollLeft };
      e.currentTarget.setPointerCapture?.(e.pointerId);
      setDragging(true);
    },
    onPointerMove: (e) => {
      if (!drag.current) return;
      e.currentTarget.scrollLeft = drag.current.scroll - (e.clientX - drag.current.x);
    },
    onPointerUp: (e) => {
      if (!drag.current) return;
      drag.current = null;
      e.currentTarget.releasePointerCapture?.(e.pointerId);
      setDragging(false);
    },
  };
}
