// The sidebar's scrolling list, drawing only the items near its view: thousands of
// conversations cost what a screen of them costs. Items have fixed heights, so that a scroll
// step only draws the items coming into view: measuring them would move the others and the
// scroll position under the user. The item holding the focus (with its
// neighbours), and the one being renamed, stay drawn while they scroll away, so the keyboard
// and the rename field keep them.
import { defaultRangeExtractor, observeElementRect, useVirtualizer, type Range } from '@tanstack/react-virtual';
import { useCallback, useRef, useState, type FocusEvent, type ReactNode } from 'react';
import { itemHeight, type SidebarItem } from './sidebarItems';

/** Items drawn beyond each edge of the view: a few Tab presses ahead of the scroll. */
const OVERSCAN = 8;

// Before layout (or without any), the list reads as tall as the window, never as nothing: a
// list of zero height would draw every item.
const observeListRect: typeof observeElementRect = (instance, cb) =>
  observeElementRect(instance, (rect) => cb(rect.height > 0 ? rect : { width: rect.width, height: window.innerHeight }));

export function SidebarList({ items, keepKey, onScroll, renderItem }: {
  items: SidebarItem[];
  /** An item drawn wherever the list is scrolled (the row being renamed). */
  keepKey: string | null;
  onScroll(): void;
  renderItem(item: SidebarItem): ReactNode;
}) {
  const scroller = useRef<HTMLDivElement>(null);
  const [focusKey, setFocusKey] = useState<string | null>(null);
  const itemsNow = useRef(items);
  itemsNow.current = items;

  // The focused item comes with its neighbours: the next Tab finds its row drawn even when the
  // keys come faster than the scroll that the focus causes.
  const indexOf = (k: string | null) => (k ? items.findIndex((i) => i.key === k) : -1);
  const focused = indexOf(focusKey);
  const kept = indexOf(keepKey);
  const keep = [kept, ...(focused < 0 ? [] : Array.from({ length: 2 * OVERSCAN + 1 }, (_, i) => focused - OVERSCAN + i))]
    .filter((i) => i >= 0 && i < items.length).join(',');
  const rangeExtractor = useCallback((range: Range) => {
    const shown = defaultRangeExtractor(range);
    if (!keep) return shown;
    const all = new Set(shown);
    for (const i of keep.split(',').map(Number)) if (i < range.count) all.add(i);
    return all.size === shown.length ? shown : [...all].sort((a, b) => a - b);
  }, [keep]);

  // Stable options: a new key function has every item's offset computed again, which only a
  // new list needs.
  const estimateSize = useCallback((i: number) => itemHeight(itemsNow.current[i]), []);
  const getItemKey = useCallback((i: number) => itemsNow.current[i].key, [items]);
  const virtualizer = useVirtualizer({
    count: items.length,
    getScrollElement: () => scroller.current,
    estimateSize,
    getItemKey,
    overscan: OVERSCAN,
    rangeExtractor,
    // Rows drawn in the frame after the scroll, not inside the scroll event.
    useFlushSync: false,
    observeElementRect: observeListRect,
  });

  const onFocus = (e: FocusEvent) => setFocusKey((e.target as HTMLElement).closest<HTMLElement>('[data-item-key]')?.dataset.itemKey ?? null);
  const onBlur = (e: FocusEvent) => {
    if (!scroller.current?.contains(e.relatedTarget as Node | null)) setFocusKey(null);
  };

  return (
    <div ref={scroller} className="sidebar-list conv-list" onScroll={onScroll} onFocus={onFocus} onBlur={onBlur}>
      <div className="conv-items" style={{ height: virtualizer.getTotalSize() }}>
        {virtualizer.getVirtualItems().map((v) => {
          const item = items[v.index];
          return (
            <div key={v.key} data-item-key={item.key} className={`conv-item${item.sectionEnd ? ' section-end' : ''}`}
              style={{ height: v.size, transform: `translateY(${v.start}px)` }}>
              {renderItem(item)}
            </div>
          );
        })}
      </div>
    </div>
  );
}
