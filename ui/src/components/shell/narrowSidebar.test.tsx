// @vitest-environment jsdom
// Below the style sheet's breakpoint the sidebar and the settings navigation take no room: the
// rail's button opens them over the page, Escape puts them away with the focus back on the
// button, and every settings section is reached from there.
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { useStore } from '../../store';
import { installed } from '../../test/bootFixtures';
import { createFakeBridge, installFakeBridge } from '../../test/fakeBridge';
import { resetStore } from '../../test/resetStore';
import { preloadScreens } from '../lazyScreens';
import { Root } from '../Root';
import { NARROW_QUERY } from './useNarrowWindow';

beforeEach(async () => {
  window.matchMedia = ((query: string) => ({
    matches: query === NARROW_QUERY, media: query, addEventListener() {}, removeEventListener() {},
  })) as unknown as typeof window.matchMedia;
  resetStore();
  installFakeBridge(createFakeBridge(installed()));
  render(<Root />);
  await waitFor(() => expect(useStore.getState().screen).toBe('chat'));
  await preloadScreens();
});
afterEach(() => {
  cleanup();
  delete window.__QUOREL__;
  delete (window as { matchMedia?: unknown }).matchMedia;
});

const overlayOpen = () => !!document.querySelector('.app-shell.has-side-overlay');
const railButton = () => document.querySelector<HTMLButtonElement>('.chrome-rail .chrome-open-sidebar')!;

describe('the sidebar of a narrow page', () => {
  it('opens from the rail as a layer that Escape closes, giving the focus back', async () => {
    expect(railButton()).toBeTruthy();
    railButton().focus();
    fireEvent.click(railButton());
    await waitFor(() => expect(overlayOpen()).toBe(true));
    expect(document.querySelector('.shell-side')!.contains(document.activeElement)).toBe(true);
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    await waitFor(() => expect(overlayOpen()).toBe(false));
    expect(document.activeElement).toBe(railButton());
  });

  it('reaches every settings section, and a section chosen puts the overlay away', async () => {
    const sections = ['Général', 'Assistant', 'Personnalisation', 'Modèles', 'Sources', 'Statistiques'];
    for (const name of sections) {
      fireEvent.click(railButton());
      await waitFor(() => expect(overlayOpen()).toBe(true));
      if (document.getElementById('settings-nav')!.className.includes('is-collapsed')) fireEvent.click(screen.getAllByText('Réglages')[0]);
      const item = [...document.querySelectorAll<HTMLButtonElement>('.settings-nav-item')].find((b) => b.textContent === name);
      expect(item, name).toBeTruthy();
      fireEvent.click(item!);
      await waitFor(() => expect(document.querySelector('.settings-nav-item.is-active')?.textContent).toBe(name));
      expect(overlayOpen()).toBe(false);
    }
  });

  it('a press beside it closes it, and a conversation chosen in it closes it', async () => {
    fireEvent.click(railButton());
    await waitFor(() => expect(overlayOpen()).toBe(true));
    fireEvent.mouseDown(document.querySelector('.side-overlay-backdrop')!);
    await waitFor(() => expect(overlayOpen()).toBe(false));
    fireEvent.click(railButton());
    await waitFor(() => expect(overlayOpen()).toBe(true));
    fireEvent.click(screen.getByText('Salut'));
    await waitFor(() => expect(overlayOpen()).toBe(false));
  });
});
