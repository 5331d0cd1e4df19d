// @vitest-environment jsdom
// The sidebar's rows as a keyboard and a right-to-left title meet them: Escape in the rename
// field gives the focus back to the row; titles and project names take their own direction,
// and a project name keeps to one line with its whole name as a tooltip.
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { useStore } from '../../store';
import { CONVERSATION, installed } from '../../test/bootFixtures';
import { createFakeBridge, installFakeBridge } from '../../test/fakeBridge';
import { resetStore } from '../../test/resetStore';
import { Root } from '../Root';

const ARABIC = 'خطة الرحلة إلى المغرب في الصيف القادم مع العائلة';
const LONG_NAME = 'Projet de recherche '.repeat(6).trim();

beforeEach(async () => {
  resetStore();
  installFakeBridge(createFakeBridge({
    ...installed(),
    list_conversations: () => [{ ...CONVERSATION, title: ARABIC }],
    list_projects: () => [{ id: 'p1', name: LONG_NAME, instructions: '', created_at: 'x', updated_at: 'x' }],
    rename_conversation: () => null,
  }));
  render(<Root />);
  await waitFor(() => expect(useStore.getState().screen).toBe('chat'));
});
afterEach(() => {
  cleanup();
  delete window.__QUOREL__;
});

describe('sidebar rows', () => {
  it.each(['Escape', 'Enter'])('%s in the rename field gives the focus back to the row', async (key) => {
    fireEvent.click(screen.getByLabelText('Options de la discussion'));
    fireEvent.click(screen.getByText('Renommer'));
    const field = await waitFor(() => document.querySelector<HTMLInputElement>('.conv-rename')!);
    await waitFor(() => expect(document.activeElement).toBe(field));
    fireEvent.keyDown(field, { key });
    await waitFor(() => expect(document.querySelector('.conv-rename')).toBeNull());
    expect(document.activeElement).toBe(document.querySelector('.conv-row .conv-select'));
  });

  it('titles and project names take their own direction; a project name has its tooltip', () => {
    expect(document.querySelector('.conv-title')!.getAttribute('dir')).toBe('auto');
    const project = document.querySelector('.project-name')!;
    expect(project.getAttribute('title')).toBe(LONG_NAME);
    expect(project.querySelector('[dir="auto"]')?.textContent).toBe(LONG_NAME);
  });
});
