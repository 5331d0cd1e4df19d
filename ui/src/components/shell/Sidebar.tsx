// The left column: conversations grouped into projects, pinned and recent ones, their menus,
// the creation buttons, the search and the settings.
import { ChevronDown, ChevronRight, MoreHorizontal, PanelLeftClose, Plus, Search, Settings, SquarePen, FolderPlus } from 'lucide-react';
import { memo, useCallback, useEffect, useRef, useState } from 'react';
import logo from '../../assets/logo.png';
import { turnRunsIn } from '../../app/chat/work';
import { beginRename, deleteConversation, endRename, moveConversation, pinConversation } from '../../app/conversations';
import { shownTitle } from '../../chat/defaultTitle';
import { useT } from '../../i18n/useT';
import { isOn } from '../../settings/defaults';
import { useStore } from '../../store';
import { selectServerState } from '../../store/slices/models/selectors';
import type { Conversation, Project } from '../../types';
import { startDrag } from '../WindowControls';
import { ConversationMenu, menuPosition, type MenuSubject } from './ConversationMenu';

export interface SidebarProps {
  onNewConversation(projectId?: string | null): void;
  onSelectConversation(id: string): void;
  onNewProject?(): void;
  onEditProject?(projectId: string): void;
  onOpenSearch(): void;
  onToggleSettings(): void;
  onCollapse(): void;
  settingsNavOpen?: boolean;
}

/** A project's conversations: pinned ones first, then the most recently updated. */
export function projectConversations(all: Conversation[], projectId: string): Conversation[] {
  return all
    .filter((c) => c.project_id === projectId)
    .sort((a, b) => Number(b.pinned) - Number(a.pinned) || (a.updated_at < b.updated_at ? 1 : a.updated_at > b.updated_at ? -1 : 0));
}

// Rows are drawn again only when their own conversation or state changes: with hundreds of
// conversations, opening a sheet or streaming a reply leaves the list alone.
const ConvRow = memo(function ConvRow({ c, active, menuOpen, editing, onEdited, onOpenMenu, onSelect }: {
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

export const Sidebar = memo(function Sidebar(p: SidebarProps) {
  const t = useT();
  const conversations = useStore((s) => s.conversations);
  const projects = useStore((s) => s.projects);
  const activeId = useStore((s) => s.activeId);
  const server = useStore(selectServerState);
  const [menu, setMenu] = useState<{ subject: MenuSubject; position: { left: number; top: number } } | null>(null);
  const [editingId, setEditingId] = useState<string | null>(null);
  const [pinnedOpen, setPinnedOpen] = useState(true);
  const [recentOpen, setRecentOpen] = useState(true);
  const [collapsed, setCollapsed] = useState<string[]>([]);
  const closeMenu = useCallback(() => setMenu(null), []);

  // Read when a menu button is pressed, so that the rows' handlers stay the same across renders.
  const menuNow = useRef(menu);
  menuNow.current = menu;
  const openMenu = useCallback((subject: MenuSubject, button: HTMLElement) => {
    const open = menuNow.current;
    const id = subject.kind === 'project' ? subject.project.id : subject.conversation.id;
    const openId = open ? (open.subject.kind === 'project' ? open.subject.project.id : open.subject.conversation.id) : null;
    if (openId === id) return setMenu(null);
    const r = button.getBoundingClientRect();
    setMenu({ subject, position: menuPosition(r, { width: window.innerWidth, height: window.innerHeight }) });
  }, []);
  const openConversationMenu = useCallback((conv: Conversation, b: HTMLElement) => openMenu({ kind: 'conversation', conversation: conv }, b), [openMenu]);
  const stopEditing = useCallback(() => setEditingId(null), []);
  const menuId = menu?.subject.kind === 'conversation' ? menu.subject.conversation.id : null;
  const menuKey = menu ? (menu.subject.kind === 'project' ? `project:${menu.subject.project.id}` : `conversation:${menuId}`) : '';
  const visible = conversations.filter((c) => !c.ephemeral);
  const pinned = visible.filter((c) => !c.project_id && c.pinned);
  const recent = visible.filter((c) => !c.project_id && !c.pinned);
  const row = (c: Conversation) => (
    <ConvRow key={c.id} c={c} active={c.id === activeId && !p.settingsNavOpen} menuOpen={menuId === c.id}
      editing={editingId === c.id} onEdited={stopEditing} onSelect={p.onSelectConversation}
      onOpenMenu={openConversationMenu} />
  );
  const toggleProject = (id: string) => setCollapsed((l) => (l.includes(id) ? l.filter((x) => x !== id) : [...l, id]));
  const projectBlock = (pr: Project) => {
    const open = !collapsed.includes(pr.id);
    const list = projectConversations(visible, pr.id);
    return (
      <div key={pr.id} className="project-block">
        <div className="project-head">
          <button type="button" className="project-name" title={pr.name} onClick={() => toggleProject(pr.id)}>
            <span className="project-name-text" dir="auto">{pr.name}</span>
          </button>
          <button type="button" className="project-add" aria-label={t('sidebar.projectNewChatAria', { projectName: pr.name })} title={t('sidebar.newChat')}
            onClick={() => {
              setCollapsed((l) => l.filter((x) => x !== pr.id));
              p.onNewConversation(pr.id);
            }}>
            <Plus size={14} />
          </button>
          <button type="button" className="project-options" aria-label={t('sidebar.projectOptionsAria', { projectName: pr.name })}
            onClick={(e) => openMenu({ kind: 'project', project: pr }, e.currentTarget)}>
            <MoreHorizontal size={14} />
          </button>
          <button type="button" className="project-chevron" aria-label={t(open ? 'sidebar.projectCollapse' : 'sidebar.projectExpand')}
            onClick={() => toggleProject(pr.id)}>
            {open ? <ChevronDown size={14} /> : <ChevronRight size={14} />}
          </button>
        </div>
        {open && (list.length > 0 ? list.map(row) : <div className="conv-empty">{t('sidebar.noChats')}</div>)}
      </div>
    );
  };

  return (
    <aside className="sidebar">
      <div className="sidebar-top" onMouseDown={startDrag}>
        <div className="sidebar-brand" onMouseDown={startDrag}>
          <img className="brand-mark" src={logo} alt="" width={22} height={22} />
          <span className="sidebar-brand-name">Quorel</span>
        </div>
        <button type="button" className="sidebar-icon-btn" aria-label={t('sidebar.search')} onClick={p.onOpenSearch}>
          <Search size={17} />
        </button>
        <button type="button" className="sidebar-icon-btn" aria-label={t('sidebar.collapseAria')} title={t('sidebar.collapse')} onClick={p.onCollapse}>
          <PanelLeftClose size={18} />
        </button>
      </div>
      <button type="button" className="sidebar-action" onClick={() => p.onNewConversation()}>
        <SquarePen size={16} /> <span>{t('sidebar.newChat')}</span>
      </button>
      <button type="button" className="sidebar-action" onClick={() => p.onNewProject?.()}>
        <FolderPlus size={16} /> <span>{t('sidebar.newProject')}</span>
      </button>
      <div className="sidebar-list conv-list" onScroll={closeMenu}>
        {projects.map(projectBlock)}
        {pinned.length > 0 && (
          <div className="conv-section">
            <button type="button" className="conv-section-title" aria-expanded={pinnedOpen} onClick={() => setPinnedOpen(!pinnedOpen)}>{t('sidebar.pinned')}</button>
            {pinnedOpen && pinned.map(row)}
          </div>
        )}
        <div className="conv-section">
          <button type="button" className="conv-section-title" aria-expanded={recentOpen} onClick={() => setRecentOpen(!recentOpen)}>{t('sidebar.recent')}</button>
          {recentOpen && (recent.length > 0 ? recent.map(row) : <div className="conv-empty">{t('sidebar.noChats')}</div>)}
        </div>
      </div>
      <div className="sidebar-footer">
        <button type="button" className={`sidebar-action sidebar-settings${p.settingsNavOpen ? ' active' : ''}`} aria-expanded={!!p.settingsNavOpen}
          aria-controls="settings-nav" onClick={p.onToggleSettings}>
          <Settings size={16} /> <span>{t('sidebar.navSettings')}</span>
          <span className={`status-dot ${server === 'loading' ? 'loading' : server === 'ready' ? 'ready' : 'idle'}`}
            title={t(server === 'ready' ? 'sidebar.runtimeReady' : server === 'loading' ? 'sidebar.runtimeLoading' : 'sidebar.runtimeWaiting')} />
        </button>
      </div>
      {menu && (
        // A menu of its own for each subject: the move list never carries over to the next one.
        <ConversationMenu key={menuKey} subject={menu.subject} position={menu.position} projects={projects} onClose={closeMenu}
          actions={{
            onRename: (c) => setEditingId(c.id),
            onPin: (c, on) => void pinConversation(c.id, on),
            onMove: (c, pid) => void moveConversation(c.id, pid),
            onDelete: (c) => void deleteConversation(c.id),
            onEditProject: (pr) => p.onEditProject?.(pr.id),
            onDeleteProject: (pr) => useStore.getState().openConfirm({ kind: 'deleteProject', projectId: pr.id, name: pr.name }),
          }} />
      )}
    </aside>
  );
});
