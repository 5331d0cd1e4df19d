// A chart wider than its view opens on its most recent days, at its right end.
export function showLatest(scroller: HTMLElement | null): void {
  if (scroller) scroller.scrollLeft = scroller.scrollWidth;
}
