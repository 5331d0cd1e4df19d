import { useEffect } from 'react';
import { useT } from '../i18n/useT';
import { useStore } from '../store';
import { toastLifetime, type Toast } from '../store/slices/toasts/state';

function ToastItem({ toast }: { toast: Toast }) {
  const t = useT();
  const dismiss = useStore((s) => s.dismissToast);
  useEffect(() => {
    const lifetime = toastLifetime(toast.tone);
    if (lifetime === null) return;
    const timer = window.setTimeout(() => dismiss(toast.id), lifetime);
    return () => window.clearTimeout(timer);
  }, [toast.id, toast.tone, dismiss]);
  return (
    <div className={`toast toast-${toast.tone}`} role="status">
      <span className="toast-message">{toast.message}</span>
      <button type="button" className="toast-close" aria-label={t('toast.close')} onClick={() => dismiss(toast.id)}>
        ×
      </button>
    </div>
  );
}

export function ToastHost() {
  const toasts = useStore((s) => s.toasts);
  return (
    <div className="toast-host" aria-live="polite" aria-relevant="additions">
      {toasts.map((toast) => (
        <ToastItem key={toast.id} toast={toast} />
      ))}
    </div>
  );
}
