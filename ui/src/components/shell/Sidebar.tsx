import { PanelLeftClose, Search, Settings, SquarePen } from 'lucide-react';
import logo from '../../assets/logo.png';
import { useT } from '../../i18n/useT';
import { startDrag } from '../WindowControls';

export interface SidebarProps {
  onNewConversation(): void;
  onOpenSearch(): void;
  onToggleSettings(): void;
  onCollapse(): void;
}

/** The left column; its conversation list comes with the sidebar's own work. */
export function Sidebar(p: SidebarProps) {
  const t = useT();
  return (
    <aside className="sidebar">
      <div className="sidebar-top" onMouseDown={startDrag}>
        <img className="brand-mark" src={logo} alt="" width={22} height={22} />
        <button type="button" className="sidebar-icon-btn" aria-label={t('sidebar.collapseAria')} title={t('sidebar.collapse')}
          onClick={p.onCollapse}>
          <PanelLeftClose size={18} />
        </button>
      </div>
      <button type="button" className="sidebar-action" onClick={p.onNewConversation}>
        <SquarePen size={16} /> <span>{t('sidebar.newChat')}</span>
      </button>
      <button type="button" className="sidebar-action" onClick={p.onOpenSearch}>
        <Search size={16} /> <span>{t('sidebar.search')}</span>
      </button>
      <div className="sidebar-list" />
      <div className="sidebar-footer">
        <button type="button" className="sidebar-action" onClick={p.onToggleSettings}>
          <Settings size={16} /> <span>{t('sidebar.navSettings')}</span>
        </button>
      </div>
    </aside>
  );
}
