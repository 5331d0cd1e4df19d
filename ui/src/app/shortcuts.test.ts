import { describe, expect, it } from 'vitest';
import { shortcutFor, type ShortcutContext } from './shortcuts';

const none: ShortcutContext = { settingsNavOpen: false, streamingHere: false };
const key = (k: string, mod: 'meta' | 'ctrl' | '' = '') => ({ key: k, metaKey: mod === 'meta', ctrlKey: mod === 'ctrl' });

describe('shortcuts', () => {
  it.each([
    [key('n', 'meta'), none, 'newConversation'],
    [key('N', 'ctrl'), none, 'newConversation'],
    [key('k', 'ctrl'), none, 'openModels'],
    [key('f', 'meta'), none, 'openSearch'],
    [key('x', 'ctrl'), none, null],
    [key('n'), none, null],
    [key('Escape'), { settingsNavOpen: true, streamingHere: true }, 'closeSettingsNav'],
    [key('Escape'), { ...none, streamingHere: true }, 'stopReply'],
    [key('Escape'), none, null],
  ])('%j in %j', (k, ctx, want) => {
    expect(shortcutFor(k, ctx)).toBe(want);
  });
});
