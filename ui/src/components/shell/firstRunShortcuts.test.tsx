// @vitest-environment jsdom
// The chat shell's shortcuts on the screens before it: the welcome and onboarding screens have
// no conversation, model sheet or search, so the keys do nothing there, then or later.
import { act, cleanup, fireEvent, render, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { useStore, type Screen } from '../../store';
import { freshInstall } from '../../test/bootFixtures';
import { createFakeBridge, installFakeBridge, type FakeBridge } from '../../test/fakeBridge';
import { resetStore } from '../../test/resetStore';
import { preloadScreens } from '../lazyScreens';
import { Root } from '../Root';

let bridge: FakeBridge;

beforeEach(async () => {
  resetStore();
  bridge = installFakeBridge(createFakeBridge({ ...freshInstall(), create_conversation: () => ({ id: 'c9' }) }));
  render(<Root />);
  await waitFor(() => expect(useStore.getState().screen).toBe('welcome'));
  await preloadScreens();
});
afterEach(() => {
  cleanup();
  delete window.__QUOREL__;
});

const SHORTCUTS = [{ key: 'n', ctrlKey: true }, { key: 'k', ctrlKey: true }, { key: 'f', ctrlKey: true }, { key: 'f', metaKey: true }];

describe('shortcuts before the chat shell', () => {
  it.each<Screen>(['welcome', 'onboarding'])('on the %s screen Ctrl+N, Ctrl+K and Ctrl+F do nothing, then or later', async (first) => {
    act(() => useStore.getState().setScreen(first));
    for (const k of SHORTCUTS) fireEvent.keyDown(window, k);
    await act(async () => {});
    expect(useStore.getState().screen).toBe(first);
    expect(bridge.calls.map((c) => c.cmd)).not.toContain('create_conversation');
    // The first download ends: the shell comes up, with no search popup waiting in it.
    act(() => useStore.getState().setScreen('chat'));
    await waitFor(() => expect(document.querySelector('.app-shell')).toBeTruthy());
    await act(async () => {});
    expect(document.querySelector('.search-popup')).toBeNull();
    expect(useStore.getState().screen).toBe('chat');
  });
});
