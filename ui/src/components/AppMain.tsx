// The application component: runs the start-up sequence, holds the page's own UI state,
// subscribes to the native events, and switches screens from the store's `screen` field.
import { Suspense, useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { boot } from '../app/boot';
import { subscribeAppEvents, subscribeAll } from '../app/events';
import { subscribeDrops } from '../app/chat/attachments';
import { onChatCompacted, onChatDone, onChatError, onChatStart, onChatToken } from '../app/chat/events';
import { watchVision } from '../app/chat/model';
import { stopReply } from '../app/chat/turns';
import { stoppableIn } from '../app/chat/work';
import { closeSettingsNav, openScreen, toggleSettings, type NavControls } from '../app/navigation';
import { newConversation, selectConversation } from '../app/conversations';
import { modalLayerOpen } from '../app/layers';
import { loadMissingProjectContext } from '../app/projectContext';
import { shortcutFor, shortcutsApply, type ShortcutAction } from '../app/shortcuts';
import { checkForUpdate, shouldRunSilentCheck } from '../app/updateCheck';
import { useStore, type Screen } from '../store';
import { SHEET_SCREENS } from '../store/slices/ui/state';
import { BootPanel } from './BootPanel';
import { AppDialogs } from './dialogs/AppDialogs';
import { ProjectModalHost } from './project/ProjectModalHost';
import { LazyOnboardingScreen, LazySearchPopup, preloadScreens } from './lazyScreens';
import { ShellLayout } from './shell/ShellLayout';
import { WelcomeScreen } from './WelcomeScreen';

export function AppMain() {
  const ready = useStore((s) => s.ready);
  const screen = useStore((s) => s.screen);

  const [sidebarExpanded, setSidebarExpanded] = useState(true);
  const [settingsNavOpen, setSettingsNavOpen] = useState(false);
  const [searchOpen, setSearchOpen] = useState(false);

  // Handlers read these at the time they run, not the render that made them.
  const ui = useRef({ settingsNavOpen });
  ui.current = { settingsNavOpen };
  const nav: NavControls = { setSidebarExpanded, setSettingsNavOpen };
  const navRef = useRef(nav);
  navRef.current = nav;

  // Events first, so progress is handled from the first moment; then the start-up sequence.
  useEffect(() => {
    let shown = true;
    const unsubscribe = subscribeAppEvents({ catalogDownloadRunning: () => useStore.getState().downloadingId !== null });
    const unsubscribeChat = subscribeAll({
      'chat:start': onChatStart,
      'chat:token': onChatToken,
      'chat:done': onChatDone,
      'chat:error': onChatError,
      'chat:compacted': onChatCompacted,
    });
    const unsubscribeDrops = subscribeDrops();
    const unwatchVision = watchVision();
    void boot(() => shown);
    return () => {
      shown = false;
      unsubscribe();
      unsubscribeChat();
      unsubscribeDrops();
      unwatchVision();
    };
  }, []);

  // The other screens' code, fetched once the first screen stands.
  useEffect(() => {
    if (!ready) return;
    const later = window.setTimeout(() => void preloadScreens(), 0);
    return () => window.clearTimeout(later);
  }, [ready]);

  // The silent update check, once per page life, as soon as start-up has ended.
  const checked = useRef(false);
  useEffect(() => {
    if (!ready || checked.current) return;
    checked.current = true;
    if (shouldRunSilentCheck(useStore.getState().settings)) void checkForUpdate(true, { offer: (o) => useStore.getState().openConfirm({ kind: 'update', ...o }) });
  }, [ready]);

  // The settings navigation belongs to the sheets: whatever leaves them (a conversation opened
  // or created, a download that ends in the chat, a model deletion) closes it, before the frame
  // is drawn.
  useLayoutEffect(() => {
    if (!SHEET_SCREENS.includes(screen)) setSettingsNavOpen(false);
  }, [screen]);

  const startNewConversation = useCallback((projectId?: string | null) => {
    void newConversation({ projectId: projectId ?? null });
  }, []);

  // Keyboard shortcuts: one listener on the window, silent while a popup or dialog is open (an
  // open layer takes its own Escape before this listener sees it) and outside the chat shell.
  useEffect(() => {
    const run: Record<ShortcutAction, () => void> = {
      newConversation: startNewConversation,
      openModels: () => void openScreen('models', navRef.current),
      openSearch: () => setSearchOpen(true),
      closeSettingsNav: () => closeSettingsNav(navRef.current),
      stopReply,
    };
    const onKey = (e: KeyboardEvent) => {
      if (modalLayerOpen()) return;
      const s = useStore.getState();
      if (!shortcutsApply(s.ready, s.screen)) return;
      const action = shortcutFor(e, {
        settingsNavOpen: ui.current.settingsNavOpen,
        streamingHere: stoppableIn(s.work, s.activeId),
      });
      if (!action) return;
      e.preventDefault();
      run[action]();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [startNewConversation]);

  // A project's memories and linked folders, loaded once its conversation is open.
  const projectId = useStore((s) => s.conversations.find((c) => c.id === s.activeId)?.project_id ?? null);
  useEffect(() => {
    if (projectId) loadMissingProjectContext(projectId);
  }, [projectId]);

  const closeSearch = useCallback(() => setSearchOpen(false), []);

  // The shell's handlers stay the same across renders, so that the sidebar and the chat are not
  // drawn again when only the screen changes.
  const expandSidebar = useCallback(() => setSidebarExpanded(true), []);
  const collapseSidebar = useCallback(() => {
    setSidebarExpanded(false);
    closeSettingsNav(navRef.current);
  }, []);
  const openScreenNow = useCallback((s: Screen) => void openScreen(s, navRef.current), []);
  const toggleSettingsNow = useCallback(() => void toggleSettings(ui.current.settingsNavOpen, navRef.current), []);
  const openSearch = useCallback(() => setSearchOpen(true), []);
  const selectConversationNow = useCallback((id: string) => void selectConversation(id), []);
  const newProject = useCallback(() => useStore.getState().openProjectModal(null), []);
  const editProject = useCallback((id: string) => {
    const project = useStore.getState().projects.find((p) => p.id === id);
    if (project) useStore.getState().openProjectModal(project);
  }, []);

  let body;
  if (!ready) body = <BootPanel />;
  else if (screen === 'welcome') body = <WelcomeScreen />;
  else if (screen === 'onboarding') body = <Suspense fallback={null}><LazyOnboardingScreen /></Suspense>;
  else
    body = (
      <ShellLayout
        sidebarExpanded={sidebarExpanded}
        settingsNavOpen={settingsNavOpen}
        onExpandSidebar={expandSidebar}
        onCollapse={collapseSidebar}
        onOpenScreen={openScreenNow}
        onToggleSettings={toggleSettingsNow}
        onOpenSearch={openSearch}
        onNewConversation={startNewConversation}
        onSelectConversation={selectConversationNow}
        onNewProject={newProject}
        onEditProject={editProject}
      />
    );

  return (
    <>
      {body}
      {ready && (
        <Suspense fallback={null}>
          <LazySearchPopup open={searchOpen && screen !== 'welcome' && screen !== 'onboarding'} projectId={projectId}
            onClose={closeSearch} onOpenConversation={selectConversationNow} />
        </Suspense>
      )}
      <ProjectModalHost />
      <AppDialogs />
    </>
  );
}
