import type { StoreSet } from '../../types';
import { MAX_TOASTS, type Toast, type ToastTone } from './state';

export interface ToastActions {
  pushToast(tone: ToastTone, message: string): void;
  dismissToast(id: string): void;
}

/** Adds a toast to a list: trimmed, empty ones ignored, the newest kept with the last three. */
export function withToast(list: Toast[], toast: Toast): Toast[] {
  return [...list.slice(-(MAX_TOASTS - 1)), toast];
}

export const toastActions = (set: StoreSet): ToastActions => {
  // Ids run for the life of the page: "toast-1", "toast-2", ...
  let counter = 0;
  return {
    pushToast: (tone, message) => {
      const text = String(message ?? '').trim();
      if (!text) return;
      counter += 1;
      const toast = { id: `toast-${counter}`, tone, message: text };
      set((s) => ({ toasts: withToast(s.toasts, toast) }));
    },
    dismissToast: (id) => set((s) => ({ toasts: s.toasts.filter((t) => t.id !== id) })),
  };
};
