// The window's keyboard shortcuts, decided from the key and what is open at that moment.

export type ShortcutAction = 'newConversation' | 'openModels' | 'openSearch' | 'closeSearch' | 'closeSettingsNav' | 'stopReply';

export interface ShortcutContext {
  searchOpen: boolean;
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
    if (c.searchOpen) return 'closeSearch';
    if (c.settingsNavOpen) return 'closeSettingsNav';
    if (c.streamingHere) return 'stopReply';
  }
  return null;
}
