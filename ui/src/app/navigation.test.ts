// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { useStore } from '../store';
import { createFakeBridge, installFakeBridge } from '../test/fakeBridge';
import { resetStore } from '../test/resetStore';
import { openScreen } from './navigation';

const nav = { setSidebarExpanded: () => {}, setSettingsNavOpen: () => {} };
let answer: (stored: Record<string, string>) => void = () => {};

beforeEach(() => {
  resetStore();
  installFakeBridge(createFakeBridge({ get_settings: () => new Promise((r) => (answer = r)) }));
});
afterEach(() => {
  delete window.__QUOREL__;
});

describe('opening a settings sheet', () => {
  it('shows the sheet before the stored settings come, then takes them', async () => {
    useStore.getState().setStatus('ancien');
    const opened = openScreen('assistant', nav);
    expect(useStore.getState().screen).toBe('assistant');
    expect(useStore.getState().statusText).toBe('');
    answer({ ui_lang: 'en', history_turns: '7' });
    await opened;
    expect(useStore.getState().settings.ui_lang).toBe('en');
  });

  it('keeps a setting changed while the stored ones were on their way', async () => {
    const opened = openScreen('settings', nav);
    useStore.getState().patchSettings({ show_icon_tips: 'false' });
    answer({ ui_lang: 'en', show_icon_tips: 'true' });
    await opened;
    expect(useStore.getState().settings.show_icon_tips).toBe('false');
    expect(useStore.getState().screen).toBe('settings');
  });
});
