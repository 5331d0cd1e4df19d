// @vitest-environment jsdom
// What a scroll step of a long sidebar costs: the rows coming into view are drawn, and the rows
// already drawn are not drawn again. Rows are counted as the list draws them.
import { act, cleanup, fireEvent, render, waitFor } from '@testing-library/react';
import { createElement, memo, type ComponentProps } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useStore } from '../../store';
import { CONVERSATION, installed } from '../../test/bootFixtures';
import { createFakeBridge, installFakeBridge } from '../../test/fakeBridge';
import { resetStore } from '../../test/resetStore';
import type { Conversation } from '../../types';
import { Root } from '../Root';

const drawn = vi.hoisted(() => [] as string[]);
vi.mock('./ConvRow', async (load) => {
  const { ConvRow } = await load<typeof import('./ConvRow')>();
  return {
    ConvRow: memo(function CountedRow(p: ComponentProps<typeof ConvRow>) {
      drawn.push(p.c.id);
      return createElement(ConvRow, p);
    }),
  };
});

const COUNT = 5000;
const all: Conversation[] = Array.from({ length: COUNT }, (_, i) => ({
  ...CONVERSATION, id: `c${i}`, title: `Discussion ${i}`, updated_at: `2026-01-01T00:00:${String(i % 60).padStart(2, '0')}+00:00`,
}));

const list = () => document.querySelector<HTMLElement>('.conv-list')!;
const rowIds = () => new Set([...document.querySelectorAll<HTMLElement>('.conv-row')].map((r) => r.dataset.conversationId!));

beforeEach(async () => {
  resetStore();
  installFakeBridge(createFakeBridge({ ...installed(), list_conversations: () => all }));
  render(<Root />);
  await waitFor(() => expect(useStore.getState().screen).toBe('chat'));
  await waitFor(() => expect(rowIds().size).toBeGreaterThan(10));
});
afterEach(() => {
  cleanup();
  delete window.__QUOREL__;
});

describe('a scroll step of 5,000 conversations', () => {
  it('draws the rows that come into view, and those only', async () => {
    for (let step = 1; step <= 20; step++) {
      const before = rowIds();
      drawn.length = 0;
      act(() => {
        list().scrollTop = step * 100;
        fireEvent.scroll(list());
      });
      await act(() => new Promise((r) => requestAnimationFrame(r)));
      const entered = [...rowIds()].filter((id) => !before.has(id));
      expect(entered.length).toBeGreaterThan(0);
      expect(drawn.sort()).toEqual(entered.sort());
    }
  });
});
