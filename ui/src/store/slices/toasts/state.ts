export type ToastTone = 'success' | 'info' | 'error';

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

/** How long a toast stays, in milliseconds; errors stay longer. */
export const toastLifetime = (tone: ToastTone): number => (tone === 'error' ? 5200 : 3200);

export const initialToastFields = (): ToastFields => ({ toasts: [] });
