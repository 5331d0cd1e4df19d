// The left column: conversations grouped into projects, pinned and recent ones, their menus,
// the creation buttons, the search and the settings.
import { ChevronDown, ChevronRight, MoreHorizontal, PanelLeftClose, Plus, Search, Settings, SquarePen, FolderPlus } from 'lucide-react';
import { memo, useCallback, useMemo, useRef, useState } from 'react';
import logo from '../../assets/logo.png';
import { deleteConversation, moveConversation, pinConversation } from '../../app/conversations';
import { useT } from '../../i18n/useT';
import { useStore } from '../../store';
import { selectServerState } from '../../store/slices/models/selectors';
import type { Conversation, Project } from '../../types';
import { startDrag } from '../WindowControls';
import { ConversationMenu, menuPosition, type MenuSubject } from './ConversationMenu';
import { ConvRow } from './ConvRow';
import { SidebarList } from './SidebarList';
import { sidebarItems, type SidebarItem } from './sidebarItems';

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
  // Read when a menu button is pressed, so that the rows' handlers stay the same across renders.
  const menuNow = useRef(menu);
  menuNow.current = menu;
  // Called on every scroll step: the sidebar draws again only when a menu was open.
  const closeMenu = useCallback(() => {
    if (menuNow.current) setMenu(null);
  }, []);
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
  const items = useMemo(() => sidebarItems(conversations, projects, { collapsed, pinnedOpen, recentOpen }),
    [conversations, projects, collapsed, pinnedOpen, recentOpen]);
  const toggleProject = (id: string) => setCollapsed((l) => (l.includes(id) ? l.filter((x) => x !== id) : [...l, id]));
  const projectHead = (pr: Project, open: boolean) => (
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
  );
  const renderItem = (item: SidebarItem) => {
    switch (item.kind) {
      case 'project':
        return projectHead(item.project, item.open);
      case 'section': {
        const pinnedSection = item.section === 'pinned';
        return (
          <button type="button" className="conv-section-title" aria-expanded={item.open}
            onClick={() => (pinnedSection ? setPinnedOpen(!pinnedOpen) : setRecentOpen(!recentOpen))}>
            {t(pinnedSection ? 'sidebar.pinned' : 'sidebar.recent')}
          </button>
        );
      }
      case 'empty':
        return <div className="conv-empty">{t('sidebar.noChats')}</div>;
      case 'row': {
        const c = item.conversation;
        return (
          <ConvRow c={c} active={c.id === activeId && !p.settingsNavOpen} menuOpen={menuId === c.id}
            editing={editingId === c.id} onEdited={stopEditing} onSelect={p.onSelectConversation}
            onOpenMenu={openConversationMenu} />
        );
      }
    }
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
      <SidebarList items={items} keepKey={editingId ? `row:${editingId}` : null} onScroll={closeMenu} renderItem={renderItem} />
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
