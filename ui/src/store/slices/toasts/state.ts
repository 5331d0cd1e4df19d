/** A notice tells something the user must read: it stays until closed. */
export type ToastTone = 'success' | 'info' | 'error' | 'notice';

export interface Toast {
  id: string;
  tone: ToastTone;
  message: string;
}

export interface ToastFields {
  toasts: Toast[];
}

/** At most this many toasts are on screen: the oldest goes when a new one comes. */
export const MAX_TOASTS = 4;

/** How long a toast stays, in milliseconds; errors stay longer, a notice until it is closed (null). */
export const toastLifetime = (tone: ToastTone): number | null =>
  tone === 'notice' ? null : tone === 'error' ? 5200 : 3200;

export const initialToastFields = (): ToastFields => ({ toasts: [] });
