import { describe, expect, it } from 'vitest';
import { createAppStore } from '../../index';

describe('chat slice', () => {
  it('streaming carries its status text and ending it empties the line', () => {
    const store = createAppStore();
    store.getState().setStreaming(true, 'Génération…');
    expect(store.getState()).toMatchObject({ streaming: true, statusText: 'Génération…' });
    store.getState().setStreaming(false);
    expect(store.getState()).toMatchObject({ streaming: false, statusText: '' });
  });

  it('keeps the unread set without repeats', () => {
    const store = createAppStore();
    store.getState().markUnread('x');
    store.getState().markUnread('x');
    store.getState().clearUnread('y');
    expect(store.getState().unread).toEqual(['x']);
  });
});
