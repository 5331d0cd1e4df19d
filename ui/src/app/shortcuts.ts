// The window's keyboard shortcuts, decided from the key and what is open at that moment. Menus,
// popups and dialogs take their own keys first (layers.ts): what reaches here is the shell's.
import type { Screen } from '../store';

export type ShortcutAction = 'newConversation' | 'openModels' | 'openSearch' | 'closeSettingsNav' | 'stopReply';

export interface ShortcutContext {
  settingsNavOpen: boolean;
  /** A reply is streaming in the open conversation. */
  streamingHere: boolean;
}

export interface KeyLike {
  key: string;
  metaKey: boolean;
  ctrlKey: boolean;
}

export function shortcutFor(e: KeyLike, c: ShortcutContext): ShortcutAction | null {
  const key = e.key.toLowerCase();
  if (e.metaKey || e.ctrlKey) {
    if (key === 'n') return 'newConversation';
    if (key === 'k') return 'openModels';
    if (key === 'f') return 'openSearch';
    return null;
  }
  if (key === 'escape') {
    if (c.settingsNavOpen) return 'closeSettingsNav';
    if (c.streamingHere) return 'stopReply';
  }
  return null;
}

/**
 * The shortcuts belong to the chat shell: the welcome and onboarding screens (and the start-up
 * panel, drawn while the screen is still "onboarding") have no conversation, model sheet or
 * search to act on.
 */
export const shortcutsApply = (ready: boolean, screen: Screen): boolean =>
  ready && screen !== 'welcome' && screen !== 'onboarding';
