import { describe, expect, it } from 'vitest';
import { createAppStore } from '../../index';
import { toastLifetime } from './state';

describe('toasts', () => {
  it('numbers toasts from 1, trims them and ignores empty ones', () => {
    const store = createAppStore();
    store.getState().pushToast('info', '  bonjour  ');
    store.getState().pushToast('error', '   ');
    store.getState().pushToast('success', 'fini');
    expect(store.getState().toasts).toEqual([
      { id: 'toast-1', tone: 'info', message: 'bonjour' },
      { id: 'toast-2', tone: 'success', message: 'fini' },
    ]);
  });

  it('keeps four: a fifth pushes out the oldest', () => {
    const store = createAppStore();
    for (let i = 1; i <= 5; i++) store.getState().pushToast('info', `t${i}`);
    expect(store.getState().toasts.map((t) => t.message)).toEqual(['t2', 't3', 't4', 't5']);
    expect(store.getState().toasts.map((t) => t.id)).toEqual(['toast-2', 'toast-3', 'toast-4', 'toast-5']);
  });

  it('dismisses by id', () => {
    const store = createAppStore();
    store.getState().pushToast('info', 'a');
    store.getState().pushToast('info', 'b');
    store.getState().dismissToast('toast-1');
    expect(store.getState().toasts.map((t) => t.id)).toEqual(['toast-2']);
  });

  it.each([
    ['error', 5200],
    ['success', 3200],
    ['info', 3200],
  ] as const)('a %s toast stays %i ms', (tone, ms) => {
    expect(toastLifetime(tone)).toBe(ms);
  });
});
