import type { StoreSet } from '../../types';
import { MAX_TOASTS, type Toast, type ToastTone } from './state';

export interface ToastActions {
  pushToast(tone: ToastTone, message: string): void;
  /** A notice, unless the same one is on screen already. */
  pushNotice(message: string): void;
  dismissToast(id: string): void;
}

/** Adds a toast to a list: trimmed, empty ones ignored, the newest kept with the last three. */
export function withToast(list: Toast[], toast: Toast): Toast[] {
  return [...list.slice(-(MAX_TOASTS - 1)), toast];
}

export const toastActions = (set: StoreSet): ToastActions => {
  // Ids run for the life of the page: "toast-1", "toast-2", ...
  let counter = 0;
  const push = (tone: ToastTone, message: string, unlessShown: boolean) => {
    const text = String(message ?? '').trim();
    if (!text) return;
    set((s) => {
      if (unlessShown && s.toasts.some((t) => t.tone === tone && t.message === text)) return {};
      counter += 1;
      return { toasts: withToast(s.toasts, { id: `toast-${counter}`, tone, message: text }) };
    });
  };
  return {
    pushToast: (tone, message) => push(tone, message, false),
    pushNotice: (message) => push('notice', message, true),
    dismissToast: (id) => set((s) => ({ toasts: s.toasts.filter((t) => t.id !== id) })),
  };
};
