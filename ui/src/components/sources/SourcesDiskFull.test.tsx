// @vitest-environment jsdom
// A full disk during a folder scan reaches the sources screen as every other write tells it.
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, expect, it } from 'vitest';
import { useStore } from '../../store';
import { createFakeBridge, installFakeBridge } from '../../test/fakeBridge';
import { resetStore } from '../../test/resetStore';
import { SourcesSheet } from './SourcesSheet';

const toasts = () => useStore.getState().toasts.map((t) => [t.tone, t.message]);

beforeEach(resetStore);
afterEach(() => {
  cleanup();
  delete window.__QUOREL__;
  useStore.getState().patchSettings({ ui_lang: 'fr' });
});

it.each([
  ['fr', 'Ajouter un dossier', 'Le disque est plein : Quorel n’a pas pu écrire (database or disk is full). Libérez de l’espace, puis réessayez.'],
  ['en', 'Add a folder', 'The disk is full: Quorel could not write (database or disk is full). Free some space, then try again.'],
])('a full disk while a folder is added (%s)', async (lang, addLabel, sentence) => {
  useStore.getState().patchSettings({ ui_lang: lang });
  const fake = installFakeBridge(createFakeBridge({
    list_source_roots: () => [],
    is_source_scan_busy: () => false,
    add_source_root: () => { throw 'database or disk is full'; },
  }));
  render(<SourcesSheet />);
  fake.dialog.open = () => Promise.resolve('/home/u/notes');
  fireEvent.click(await screen.findByRole('button', { name: addLabel }));
  await waitFor(() => expect(toasts()).toEqual([['error', sentence]]));
});
