// Whether the page is narrow enough for the style sheet to hide the sidebar and the settings
// navigation (its breakpoint, in CSS pixels: a large text scale narrows the page too).
import { useEffect, useState } from 'react';

export const NARROW_QUERY = '(max-width: 840px)';

const narrowNow = () => typeof window.matchMedia === 'function' && window.matchMedia(NARROW_QUERY).matches;

export function useNarrowWindow(): boolean {
  const [narrow, setNarrow] = useState(narrowNow);
  useEffect(() => {
    if (typeof window.matchMedia !== 'function') return;
    const query = window.matchMedia(NARROW_QUERY);
    const follow = () => setNarrow(query.matches);
    follow();
    query.addEventListener('change', follow);
    return () => query.removeEventListener('change', follow);
  }, []);
  return narrow;
}
