// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { useStore } from '../../store';
import { installed } from '../../test/bootFixtures';
import { createFakeBridge, installFakeBridge } from '../../test/fakeBridge';
import { resetStore } from '../../test/resetStore';
import { preloadScreens } from '../lazyScreens';
import { Root } from '../Root';

beforeEach(async () => {
  resetStore();
  installFakeBridge(createFakeBridge(installed()));
  render(<Root />);
  await waitFor(() => expect(useStore.getState().screen).toBe('chat'));
  // The other screens' code arrives in the background once the first screen stands.
  await preloadScreens();
});
afterEach(() => {
  cleanup();
  delete window.__QUOREL__;
});

const navOpen = () => !document.getElementById('settings-nav')!.className.includes('is-collapsed');

describe('navigation and shortcuts', () => {
  it('Ctrl+K opens the models sheet with the settings navigation', async () => {
    fireEvent.keyDown(window, { key: 'k', ctrlKey: true });
    await waitFor(() => expect(useStore.getState().screen).toBe('models'));
    expect(navOpen()).toBe(true);
    expect(document.querySelector('.main-sheet .stats-title')?.textContent).toBe('Modèles');
  });

  it('Escape closes only the search popup first, then the settings navigation', async () => {
    fireEvent.keyDown(window, { key: 'k', metaKey: true });
    await waitFor(() => expect(useStore.getState().screen).toBe('models'));
    fireEvent.keyDown(window, { key: 'f', ctrlKey: true });
    expect(document.querySelector('.search-popup')).toBeTruthy();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(document.querySelector('.search-popup')).toBeNull();
    expect(navOpen()).toBe(true);
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(navOpen()).toBe(false);
    expect(useStore.getState().screen).toBe('chat');
  });

  it('the settings button reloads the settings and opens the general sheet, then closes it', async () => {
    fireEvent.click(screen.getByText('Réglages'));
    await waitFor(() => expect(useStore.getState().screen).toBe('settings'));
    expect(navOpen()).toBe(true);
    fireEvent.click(screen.getAllByText('Réglages')[0]);
    await waitFor(() => expect(useStore.getState().screen).toBe('chat'));
    expect(navOpen()).toBe(false);
  });

  it('collapses and expands the sidebar', () => {
    fireEvent.click(screen.getByLabelText('Réduire la barre latérale'));
    expect(document.querySelector('.app-shell')!.className).toContain('sidebar-collapsed');
    fireEvent.click(screen.getByLabelText('Ouvrir la barre latérale'));
    expect(document.querySelector('.app-shell')!.className).not.toContain('sidebar-collapsed');
  });

  it('draws the winlinux window controls and forwards them', async () => {
    fireEvent.click(screen.getByLabelText('Réduire'));
    const fake = window.__QUOREL__ as ReturnType<typeof createFakeBridge>;
    await waitFor(() => expect(fake.windowCalls).toContain('minimize'));
    expect(screen.getByLabelText('Agrandir')).toBeTruthy();
    expect(screen.getByRole('toolbar').getAttribute('aria-label')).toBe('Contrôles de la fenêtre');
  });
});
