import { X } from 'lucide-react';
import { useEffect } from 'react';
import type { PreviewRequest } from '../../app/chat/attachments';
import { useT } from '../../i18n/useT';

export function AttachmentPreviewDialog({ request, onClose }: { request: PreviewRequest; onClose(): void }) {
  const t = useT();
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      e.stopPropagation();
      onClose();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [onClose]);
  const text = (request.text ?? '').trim();
  return (
    <div className="attach-preview-backdrop" role="presentation" onClick={onClose}>
      <div className="attach-preview" role="dialog" aria-modal="true" aria-label={t('preview.dialogAria', { name: request.name })}
        onClick={(e) => e.stopPropagation()}>
        <div className="attach-preview-head">
          <h2 className="attach-preview-title" title={request.name}>{request.name}</h2>
          <button type="button" className="attach-preview-close" aria-label={t('preview.close')} onClick={onClose}>
            <X size={16} />
          </button>
        </div>
        <div className="attach-preview-body">
          {request.kind === 'image' && request.imageUrl ? (
            <img className="attach-preview-image" src={request.imageUrl} alt={request.name} />
          ) : text !== '' ? (
            <pre className="attach-preview-text">{text}</pre>
          ) : (
            <p className="attach-preview-empty">{t('preview.noExcerpt')}</p>
          )}
        </div>
        {request.note && <p className="attach-preview-note">{request.note}</p>}
      </div>
    </div>
  );
}
