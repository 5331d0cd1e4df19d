// Toasts stand above the composer docked at the bottom of the chat, not over its send button
// and model chip: the composer's height goes to the style sheet while it is docked.
import { useEffect, type RefObject } from 'react';

export function useToastClearance(main: RefObject<HTMLElement | null>, docked: boolean): void {
  useEffect(() => {
    const wrap = main.current?.querySelector('.composer-wrap');
    if (!docked || !wrap || typeof ResizeObserver === 'undefined') return;
    const root = document.documentElement.style;
    const observer = new ResizeObserver(() => root.setProperty('--composer-clearance', `${Math.ceil(wrap.getBoundingClientRect().height)}px`));
    observer.observe(wrap);
    return () => {
      observer.disconnect();
      root.removeProperty('--composer-clearance');
    };
  }, [main, docked]);
}
