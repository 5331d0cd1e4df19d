import { X } from 'lucide-react';
import { useRef } from 'react';
import type { PreviewRequest } from '../../app/chat/attachments';
import { useT } from '../../i18n/useT';
import { useLayer } from '../useLayer';

export function AttachmentPreviewDialog({ request, onClose }: { request: PreviewRequest; onClose(): void }) {
  const t = useT();
  const dialog = useRef<HTMLDivElement>(null);
  useLayer(true, onClose, { modal: true, root: dialog });
  const text = (request.text ?? '').trim();
  return (
    <div className="attach-preview-backdrop" role="presentation" onClick={onClose}>
      <div className="attach-preview" ref={dialog} role="dialog" aria-modal="true" aria-label={t('preview.dialogAria', { name: request.name })}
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
