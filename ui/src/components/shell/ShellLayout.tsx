import { PanelLeftOpen, Search } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { useLayer } from '../useLayer';
import { preloadSourceRoots } from '../../app/sources/sourcesScreen';
import { useT } from '../../i18n/useT';
import type { TranslationKey } from '../../i18n/translate';
import { isOffline } from '../../settings/defaults';
import { useStore, type Screen } from '../../store';
import { MainSheet } from './MainSheet';
import { Sidebar, type SidebarProps } from './Sidebar';
import { SettingsNav } from './SettingsNav';
import { useNarrowWindow } from './useNarrowWindow';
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

  const side = useSideOverlay(p);

  return (
    <div className={`app-shell${p.sidebarExpanded ? '' : ' sidebar-collapsed'}${side.open ? ' has-side-overlay' : ''}`}>
      {side.open && <div className="side-overlay-backdrop" role="presentation" onMouseDown={side.close} />}
      <div ref={side.root} className="shell-side">
        <div className="sidebar-slot">
          <Sidebar onNewConversation={side.handlers.onNewConversation} onSelectConversation={side.handlers.onSelectConversation}
            onNewProject={side.handlers.onNewProject} onEditProject={side.handlers.onEditProject} onOpenSearch={side.handlers.onOpenSearch}
            onToggleSettings={p.onToggleSettings} onCollapse={side.handlers.onCollapse} settingsNavOpen={p.settingsNavOpen} />
        </div>
        <div className={`settings-nav-slot${p.settingsNavOpen ? '' : ' is-collapsed'}`} id="settings-nav">
          <SettingsNav screen={screen} onOpen={side.handlers.onOpenScreen} />
        </div>
      </div>
      <main ref={main} className={`main${welcome ? ' is-welcome' : ''}${docking ? ' is-docking' : ''}`}>
        <div className="chrome-rail">
          {(!p.sidebarExpanded || side.narrow) && (
            <button type="button" className="chrome-btn chrome-open-sidebar" aria-label={t('composer.openSidebar')} title={t('composer.openSidebarShort')}
              aria-expanded={side.narrow ? side.open : undefined} onClick={side.narrow ? side.show : p.onExpandSidebar}>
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

/**
 * Below the style sheet's breakpoint the sidebar and the settings navigation take no room: the
 * rail's button shows them over the page, as a layer that Escape or a press beside it closes.
 * Leaving for a conversation, a sheet, the search or a project closes it too.
 */
function useSideOverlay(p: ShellProps) {
  const narrow = useNarrowWindow();
  const [shown, setShown] = useState(false);
  const open = shown && narrow;
  const root = useRef<HTMLDivElement>(null);
  const close = useCallback(() => setShown(false), []);
  const show = useCallback(() => setShown(true), []);
  useLayer(open, close, { modal: true, root });
  useEffect(() => {
    if (!narrow) setShown(false);
  }, [narrow]);
  useEffect(() => {
    if (open) root.current?.querySelector<HTMLElement>('.sidebar-action')?.focus();
  }, [open]);

  const { onNewConversation, onSelectConversation, onNewProject, onEditProject, onOpenSearch, onCollapse, onOpenScreen } = p;
  const shownNow = useRef(shown);
  shownNow.current = shown;
  const handlers = {
    onNewConversation: useCallback((projectId?: string | null) => (setShown(false), onNewConversation(projectId)), [onNewConversation]),
    onSelectConversation: useCallback((id: string) => (setShown(false), onSelectConversation(id)), [onSelectConversation]),
    onNewProject: useCallback(() => (setShown(false), onNewProject?.()), [onNewProject]),
    onEditProject: useCallback((id: string) => (setShown(false), onEditProject?.(id)), [onEditProject]),
    onOpenSearch: useCallback(() => (setShown(false), onOpenSearch()), [onOpenSearch]),
    onOpenScreen: useCallback((s: Screen) => (setShown(false), onOpenScreen(s)), [onOpenScreen]),
    // Over the page the collapse button only puts the overlay away.
    onCollapse: useCallback(() => (shownNow.current ? setShown(false) : onCollapse()), [onCollapse]),
  };
  return { narrow, open, root, close, show, handlers };
}
