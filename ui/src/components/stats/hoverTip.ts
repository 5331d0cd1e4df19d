// Tooltips of a chart's many cells, written the first time the pointer reaches a cell rather
// than drawn with the chart: a chart of three years would otherwise build thousands of <title>
// elements and format thousands of dates before it could show. Each cell names its tooltip's
// position in the chart's data with `data-tip`.
import type { MouseEvent } from 'react';

const SVG = 'http://www.w3.org/2000/svg';

/** A mouse-over handler for the chart's root: gives the cell under the pointer its <title>. */
export function hoverTip(text: (index: number) => string) {
  return (e: MouseEvent<Element>) => {
    const cell = (e.target as Element).closest?.('[data-tip]');
    if (!cell) return;
    // Written again at every entry: the chart reuses its cells when its data or language changes.
    let title = cell.querySelector(':scope > title');
    if (!title) title = cell.appendChild(document.createElementNS(SVG, 'title'));
    title.textContent = text(Number(cell.getAttribute('data-tip')));
  };
}
