import { useEffect, useRef, useState } from 'react';
import { friendlyError } from '../errors/friendlyError';
import { useT } from '../i18n/useT';
import { useLayer } from './useLayer';

export interface ConfirmProps {
  title: string;
  description: string;
  confirmLabel?: string;
  busyLabel?: string;
  danger?: boolean;
  onClose(): void;
  /** Runs on confirm; the dialog closes when it resolves and shows the failure when it rejects. */
  onConfirm(): Promise<void>;
}

export function ConfirmDialog(p: ConfirmProps) {
  const t = useT();
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const confirmRef = useRef<HTMLButtonElement>(null);
  const busyRef = useRef(false);

  const card = useRef<HTMLDivElement>(null);

  useLayer(true, () => !busyRef.current && p.onClose(), { modal: true, root: card });
  useEffect(() => confirmRef.current?.focus(), []);

  const confirm = async () => {
    busyRef.current = true;
    setBusy(true);
    setError('');
    try {
      await p.onConfirm();
      busyRef.current = false;
      p.onClose();
    } catch (e) {
      busyRef.current = false;
      setBusy(false);
      setError(friendlyError(e));
    }
  };

  return (
    <div
      className="modal-backdrop"
      role="presentation"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget && !busyRef.current) p.onClose();
      }}
    >
      <div className="modal-card" ref={card} role="dialog" aria-modal="true" aria-labelledby="modal-title">
        <h2 className="modal-title" id="modal-title">{p.title}</h2>
        <p className="modal-desc">{p.description}</p>
        {error && <p className="modal-error" role="alert">{error}</p>}
        <div className="modal-actions">
          <button type="button" className="modal-cancel" disabled={busy} onClick={p.onClose}>
            {t('confirm.cancel')}
          </button>
          <button
            type="button"
            ref={confirmRef}
            className={p.danger ? 'btn-model danger' : 'btn-model primary'}
            disabled={busy}
            onClick={confirm}
          >
            {busy ? (p.busyLabel ?? t('confirm.defaultBusy')) : (p.confirmLabel ?? t('confirm.defaultConfirm'))}
          </button>
        </div>
      </div>
    </div>
  );
}
