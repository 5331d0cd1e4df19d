// @vitest-environment jsdom
import { act, cleanup, render, screen, fireEvent } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useStore } from '../store';
import { resetStore } from '../test/resetStore';
import { ToastHost } from './ToastHost';

beforeEach(() => {
  resetStore();
  vi.useFakeTimers();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('toast host', () => {
  it('removes an error after 5200 ms and others after 3200 ms', () => {
    render(<ToastHost />);
    act(() => {
      useStore.getState().pushToast('error', 'panne');
      useStore.getState().pushToast('success', 'bravo');
    });
    expect(document.querySelector('.toast.toast-error')).toBeTruthy();
    act(() => vi.advanceTimersByTime(3199));
    expect(screen.queryByText('bravo')).toBeTruthy();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.queryByText('bravo')).toBeNull();
    act(() => vi.advanceTimersByTime(5199 - 3200));
    expect(screen.queryByText('panne')).toBeTruthy();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.queryByText('panne')).toBeNull();
  });

  it('closes a toast with its button', () => {
    render(<ToastHost />);
    act(() => useStore.getState().pushToast('info', 'note'));
    fireEvent.click(screen.getByLabelText('Fermer'));
    expect(useStore.getState().toasts).toEqual([]);
  });
});
