// One conversation of the sidebar: its status dot and title, its rename field, its options button.
import { MoreHorizontal } from 'lucide-react';
import { memo, useEffect, useRef, useState } from 'react';
import { turnRunsIn } from '../../app/chat/work';
import { beginRename, endRename } from '../../app/conversations';
import { shownTitle } from '../../chat/defaultTitle';
import { useT } from '../../i18n/useT';
import { isOn } from '../../settings/defaults';
import { useStore } from '../../store';
import type { Conversation } from '../../types';

// Rows are drawn again only when their own conversation or state changes: with hundreds of
// conversations, opening a sheet or streaming a reply leaves the list alone.
export const ConvRow = memo(function ConvRow({ c, active, menuOpen, editing, onEdited, onOpenMenu, onSelect }: {
  c: Conversation; active: boolean; menuOpen: boolean; editing: boolean;
  onEdited(): void; onOpenMenu(c: Conversation, button: HTMLElement): void; onSelect(id: string): void;
}) {
  const t = useT();
  const streamingHere = useStore((s) => turnRunsIn(s.work, c.id));
  const unread = useStore((s) => s.unread.includes(c.id));
  const dots = useStore((s) => isOn(s.settings.show_status_dots));
  const [draft, setDraft] = useState(() => shownTitle(c.title, t.lang));
  const input = useRef<HTMLInputElement>(null);
  const select = useRef<HTMLButtonElement>(null);
  // Set when the field ends by a key: the focus then goes back to the row, not to the page.
  const refocus = useRef(false);
  // The draft starts from the title once: a title that changes meanwhile (the automatic one after
  // the first reply) never replaces what the user types.
  const title = useRef(c.title);
  title.current = shownTitle(c.title, t.lang);
  useEffect(() => {
    if (!editing) return;
    beginRename(c.id);
    setDraft(title.current);
    input.current?.focus();
  }, [editing, c.id]);
  useEffect(() => {
    if (editing || !refocus.current) return;
    refocus.current = false;
    select.current?.focus();
  }, [editing]);
  const state = streamingHere ? 'loading' : unread ? 'ready' : 'idle';
  const stateText = t(streamingHere ? 'sidebar.statusGenerating' : unread ? 'sidebar.statusUnread' : 'sidebar.statusIdle');
  const done = (save: boolean, byKey = false) => {
    if (byKey) refocus.current = true;
    onEdited();
    void endRename(c.id, save ? draft : null);
  };
  return (
    <div className={`conv-row${active ? ' active' : ''}${menuOpen ? ' menu-open' : ''}`} data-conversation-id={c.id}>
      {editing ? (
        <input ref={input} className="conv-rename" dir="auto" value={draft} onChange={(e) => setDraft(e.target.value)}
          onBlur={() => done(true)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') done(true, true);
            else if (e.key === 'Escape') {
              e.stopPropagation();
              done(false, true);
            }
          }} />
      ) : (
        <button ref={select} type="button" className="conv-select" onClick={() => onSelect(c.id)}>
          {dots && <span className={`status-dot ${state}`} title={stateText}><span className="sr-only">{stateText}</span></span>}
          <span className="conv-title" dir="auto">{shownTitle(c.title, t.lang)}</span>
        </button>
      )}
      <button type="button" className="conv-options" aria-label={t('sidebar.convOptions')}
        onClick={(e) => onOpenMenu(c, e.currentTarget)}>
        <MoreHorizontal size={16} />
      </button>
    </div>
  );
});
