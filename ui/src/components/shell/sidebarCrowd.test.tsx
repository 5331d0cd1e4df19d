// @vitest-environment jsdom
// A store of 5,000 conversations: the sidebar holds the rows near its view only, draws others
// as the list scrolls, and keeps the row the user works on (focus, rename, menu) while it
// scrolls away (an open menu closes on scroll). Without layout, jsdom's list reads a window's height.
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { useStore } from '../../store';
import { CONVERSATION, installed } from '../../test/bootFixtures';
import { createFakeBridge, installFakeBridge } from '../../test/fakeBridge';
import { resetStore } from '../../test/resetStore';
import type { Conversation } from '../../types';
import { Root } from '../Root';

const COUNT = 5000;
const PROJECT = { id: 'p1', name: 'Projet', instructions: '', created_at: 'x', updated_at: 'x' };
const conversation = (i: number): Conversation => ({
  ...CONVERSATION, id: `c${i}`, title: `Discussion ${i}`, updated_at: `2026-01-01T00:00:${String(i % 60).padStart(2, '0')}+00:00`,
  pinned: i < 3, project_id: i >= 3 && i < 6 ? PROJECT.id : null,
});
const all = Array.from({ length: COUNT }, (_, i) => conversation(i));

const list = () => document.querySelector<HTMLElement>('.conv-list')!;
const rows = () => document.querySelectorAll('.conv-row').length;
const titled = (n: number) => document.querySelector(`.conv-row[data-conversation-id="c${n}"]`);
const listHeight = () => list().scrollHeight || parseFloat(list().querySelector<HTMLElement>('.conv-items')!.style.height);
/** Near the row of conversation `n`, whatever the rows' height. */
const scrollToRow = (n: number) => scrollListTo(listHeight() * (n / COUNT));
function scrollListTo(top: number) {
  act(() => {
    list().scrollTop = top;
    fireEvent.scroll(list());
  });
}

beforeEach(async () => {
  resetStore();
  installFakeBridge(createFakeBridge({
    ...installed(),
    list_conversations: () => all,
    list_projects: () => [PROJECT],
    rename_conversation: () => null,
  }));
  render(<Root />);
  await waitFor(() => expect(useStore.getState().screen).toBe('chat'));
  await waitFor(() => expect(titled(0)).toBeTruthy());
});
afterEach(() => {
  cleanup();
  delete window.__QUOREL__;
});

describe('a sidebar of 5,000 conversations', () => {
  it('holds only the rows near its view, from the top of the list', () => {
    expect(rows()).toBeGreaterThan(10);
    expect(rows()).toBeLessThan(80);
    // Projects, then pinned, then recent, as before.
    const heads = [...document.querySelectorAll('.project-name-text, .conv-section-title')].map((e) => e.textContent);
    expect(heads).toEqual(['Projet', 'Épinglées', 'Récentes']);
    expect(titled(3) && titled(0) && titled(6)).toBeTruthy();
    expect(titled(COUNT - 1)).toBeNull();
  });

  it('draws the rows the list scrolls to, and only those', async () => {
    const total = listHeight();
    expect(total).toBeGreaterThan(COUNT * 20);
    scrollListTo(total);
    await waitFor(() => expect(titled(COUNT - 1)).toBeTruthy());
    expect(titled(0)).toBeNull();
    expect(rows()).toBeLessThan(80);
  });

  it('draws the rows after the focused one before the list scrolls, for the next Tab', () => {
    const drawn = [...document.querySelectorAll<HTMLElement>('.conv-row')];
    const last = drawn[drawn.length - 1];
    const n = Number(last.dataset.conversationId!.slice(1));
    expect(titled(n + 1)).toBeNull();
    act(() => last.querySelector<HTMLButtonElement>('.conv-select')!.focus());
    expect(titled(n + 1)).toBeTruthy();
    expect(titled(n + 8)).toBeTruthy();
  });

  it('keeps the focused row and the row being renamed while they scroll away', async () => {
    const select = titled(7)!.querySelector<HTMLButtonElement>('.conv-select')!;
    act(() => select.focus());
    scrollToRow(2000);
    await waitFor(() => expect(titled(2000)).toBeTruthy());
    expect(document.activeElement).toBe(select);

    scrollListTo(0);
    await waitFor(() => expect(titled(8)).toBeTruthy());
    fireEvent.click(titled(8)!.querySelector('.conv-options')!);
    fireEvent.click(screen.getByText('Renommer'));
    await waitFor(() => expect(document.activeElement?.matches('.conv-rename')).toBe(true));
    scrollToRow(2000);
    await waitFor(() => expect(titled(2000)).toBeTruthy());
    expect(document.querySelector('.conv-rename')).toBeTruthy();
    expect(document.activeElement?.matches('.conv-rename')).toBe(true);
  });
});
