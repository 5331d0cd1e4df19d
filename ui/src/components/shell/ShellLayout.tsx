import { PanelLeftOpen, Search } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { preloadSourceRoots } from '../../app/sources/sourcesScreen';
import { useT } from '../../i18n/useT';
import type { TranslationKey } from '../../i18n/translate';
import { isOffline } from '../../settings/defaults';
import { useStore, type Screen } from '../../store';
import { MainSheet } from './MainSheet';
import { Sidebar, type SidebarProps } from './Sidebar';
import { SettingsNav } from './SettingsNav';
import { useToastClearance } from './useToastClearance';
import { ChatArea } from '../chat/ChatArea';

export interface ShellProps extends SidebarProps {
  sidebarExpanded: boolean;
  settingsNavOpen: boolean;
  onExpandSidebar(): void;
  onOpenScreen(s: Screen): void;
}

/** Which strip, if any, announces a special mode of the chat. */
function modeBanner(ephemeralHere: boolean, webActive: boolean): { cls: string; key: TranslationKey } | null {
  if (ephemeralHere && webActive) return { cls: 'is-both', key: 'composer.webEphemeralBanner' };
  if (webActive) return { cls: 'is-web', key: 'composer.webSearchBanner' };
  if (ephemeralHere) return { cls: 'is-ephemeral', key: 'composer.ephemeralBanner' };
  return null;
}

export function ShellLayout(p: ShellProps) {
  const t = useT();
  const screen = useStore((s) => s.screen);
  const activeId = useStore((s) => s.activeId);
  const messageCount = useStore((s) => s.messages.length);
  const settings = useStore((s) => s.settings);
  const conversation = useStore((s) => s.conversations.find((c) => c.id === s.activeId));
  const ephemeral = useStore((s) => s.ephemeral);

  // The composer docks under the thread when the open conversation gets its first message.
  const [docking, setDocking] = useState(false);
  const last = useRef({ activeId, messageCount });
  useEffect(() => {
    const was = last.current;
    last.current = { activeId, messageCount };
    if (was.activeId !== activeId || was.messageCount !== 0 || messageCount === 0) return;
    setDocking(true);
    const timer = setTimeout(() => setDocking(false), 520);
    return () => clearTimeout(timer);
  }, [activeId, messageCount]);

  // The sources sheet draws its cards from this read when it opens.
  useEffect(() => {
    if (p.settingsNavOpen) void preloadSourceRoots();
  }, [p.settingsNavOpen]);

  const { onOpenScreen } = p;
  const openModels = useCallback(() => onOpenScreen('models'), [onOpenScreen]);
  const welcome = screen === 'chat' && (!activeId || messageCount === 0);
  const webActive = settings.web_search_active === 'true' && !isOffline(settings);
  const banner = screen === 'chat' ? modeBanner(ephemeral && !conversation?.project_id, webActive) : null;
  const main = useRef<HTMLElement>(null);
  useToastClearance(main, screen === 'chat' && !welcome);

  return (
    <div className={`app-shell${p.sidebarExpanded ? '' : ' sidebar-collapsed'}`}>
      <div className="sidebar-slot">
        <Sidebar onNewConversation={p.onNewConversation} onSelectConversation={p.onSelectConversation}
          onNewProject={p.onNewProject} onEditProject={p.onEditProject} onOpenSearch={p.onOpenSearch}
          onToggleSettings={p.onToggleSettings} onCollapse={p.onCollapse} settingsNavOpen={p.settingsNavOpen} />
      </div>
      <div className={`settings-nav-slot${p.settingsNavOpen ? '' : ' is-collapsed'}`} id="settings-nav">
        <SettingsNav screen={screen} onOpen={p.onOpenScreen} />
      </div>
      <main ref={main} className={`main${welcome ? ' is-welcome' : ''}${docking ? ' is-docking' : ''}`}>
        <div className="chrome-rail">
          {!p.sidebarExpanded && (
            <button type="button" className="chrome-btn" aria-label={t('composer.openSidebar')} title={t('composer.openSidebarShort')}
              onClick={p.onExpandSidebar}>
              <PanelLeftOpen size={18} />
            </button>
          )}
          <button type="button" className="chrome-btn" aria-label={t('sidebar.search')} onClick={p.onOpenSearch}>
            <Search size={18} />
          </button>
        </div>
        {banner && (
          <div className="mode-banner" role="status">
            <span className={`mode-chip ${banner.cls}`}>{t(banner.key)}</span>
          </div>
        )}
        <ChatArea onOpenModels={openModels} />
        <MainSheet screen={screen} />
      </main>
    </div>
  );
}
