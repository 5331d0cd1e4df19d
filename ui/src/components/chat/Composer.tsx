// The message bar: the draft with its send and stop button, the chips of the attached files,
// the action switches, the context percentage with the compact button, and the model chip.
// A display component: it calls only the callbacks it is given.
import { EyeOff, Globe, Layers, Paperclip, X } from 'lucide-react';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import type { PreviewRequest } from '../../app/chat/attachments';
import { contextLevel, type ContextUsage } from '../../chat/contextUsage';
import type { AttachmentItem } from '../../chat/envelope';
import { chipLabel } from './attachmentChip';
import { useT } from '../../i18n/useT';
import { useLayer } from '../useLayer';

export interface ComposerProps {
  value: string;
  onChange(v: string): void;
  onSend(): void;
  onStop(): void;
  streaming: boolean;
  canStop: boolean;
  /** The work the send waits for (a compaction): the send button is disabled with it as its tooltip. */
  waitingText?: string;
  disabled: boolean;
  enterToSend: boolean;
  focusKey?: number;
  attachments: AttachmentItem[];
  attaching: boolean;
  dropActive: boolean;
  onAttach?(): void;
  onRemoveAttachment?(id: string): void;
  onPreviewAttachment(r: PreviewRequest): void;
  contextUsage?: Pick<ContextUsage, 'pct'>;
  canCompact: boolean;
  compacting: boolean;
  onCompact?(): void;
  ephemeral: boolean;
  ephemeralLocked: boolean;
  onEphemeralChange?(on: boolean): void;
  webSearchActive: boolean;
  onWebSearchChange?(on: boolean): void;
  showIconTips: boolean;
  topSlot?: ReactNode;
  models: { path: string; name: string }[];
  activeModelPath: string | null;
  onSelectModel(path: string): void;
  onOpenModels?(): void;
  loadStatus?: string;
}

/** Whether the user is typing in a field other than `own`. */
export function isTypingElsewhere(own: HTMLElement | null): boolean {
  const active = document.activeElement as HTMLElement | null;
  if (!active || active === own || active === document.body) return false;
  return active.isContentEditable || active.tagName === 'INPUT' || active.tagName === 'TEXTAREA' || active.tagName === 'SELECT';
}

function ModelChip(p: ComposerProps & { loading: boolean }) {
  const t = useT();
  const [open, setOpen] = useState(false);
  const wrap = useRef<HTMLDivElement>(null);
  const active = p.models.find((m) => m.path === p.activeModelPath) ?? p.models[0];
  const many = p.models.length > 1;
  useLayer(open, () => setOpen(false), { modal: false });
  useEffect(() => {
    if (p.disabled || p.streaming || p.loading) setOpen(false);
  }, [p.disabled, p.streaming, p.loading]);
  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => !wrap.current?.contains(e.target as Node) && setOpen(false);
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [open]);
  if (!active) return null;
  const tip = p.loading ? p.loadStatus || t('composer.loading') : t(many ? 'composer.changeModel' : 'composer.viewModels');
  const label = p.loading
    ? p.loadStatus || t('composer.loadingModel')
    : t(many ? 'composer.modelChipChoose' : 'composer.modelChipOpen', { name: active.name });
  return (
    <div className={`composer-model-wrap${open ? ' is-open' : ''}`} ref={wrap}>
      <button type="button" className={`composer-model-chip${p.loading ? ' is-loading' : ''}`} title={tip} aria-label={label}
        aria-haspopup={many ? 'menu' : undefined} aria-expanded={many ? open : undefined} aria-busy={p.loading || undefined}
        disabled={p.streaming || p.loading || (many && p.disabled)}
        onClick={() => {
          if (p.streaming || p.loading) return;
          if (!many) return p.onOpenModels?.();
          if (!p.disabled) setOpen(!open);
        }}>
        {p.loading ? t('composer.loading') : active.name}
      </button>
      {open && many && (
        <div className="composer-model-menu" role="menu">
          {p.models.map((m) => {
            const isActive = m.path === active.path;
            return (
              <button key={m.path} type="button" role="menuitemradio" aria-checked={isActive} disabled={isActive}
                className={`composer-model-item${isActive ? ' is-active' : ''}`}
                onClick={() => {
                  setOpen(false);
                  p.onSelectModel(m.path);
                }}>
                {m.name}
              </button>
            );
          })}
          {p.onOpenModels && (
            <>
              <div className="composer-model-menu-sep" role="separator" />
              <button type="button" role="menuitem" className="composer-model-item" onClick={() => {
                setOpen(false);
                p.onOpenModels?.();
              }}>
                {t('composer.allModels')}
              </button>
            </>
          )}
        </div>
      )}
    </div>
  );
}

export function Composer(p: ComposerProps) {
  const t = useT();
  const area = useRef<HTMLTextAreaElement>(null);
  const canSend = p.value.trim() !== '' || p.attachments.length > 0;
  const loading = !!p.loadStatus;
  const hasModel = p.models.length > 0;
  const tip = (key: Parameters<typeof t>[0]) => (p.showIconTips ? t(key) : undefined);

  useEffect(() => {
    const el = area.current;
    if (!el) return;
    el.style.height = 'auto';
    el.style.height = `${Math.min(200, Math.max(28, el.scrollHeight))}px`;
  }, [p.value]);

  useEffect(() => {
    if (!p.focusKey || p.disabled || p.streaming) return;
    // Never take the focus from another field (a conversation being renamed when the model
    // becomes ready, say): that would end its edit.
    const frame = requestAnimationFrame(() => {
      if (!isTypingElsewhere(area.current)) area.current?.focus();
    });
    return () => cancelAnimationFrame(frame);
  }, [p.focusKey, p.disabled, p.streaming]);

  const showContext = !!(p.onAttach || p.onWebSearchChange || p.onEphemeralChange || p.contextUsage || hasModel);
  const drop = p.dropActive ? ' is-drop' : '';
  return (
    <div className={`composer-wrap${drop}`}>
      <div className="composer-stack">
        <div className={`composer${drop}`}>
          {p.dropActive && <div className="composer-drop-label">{t('composer.dropToAttach')}</div>}
          {p.topSlot && <div className="composer-top-slot">{p.topSlot}</div>}
          {p.attachments.length > 0 && (
            <div className="composer-attachments">
              {p.attachments.map((a) => (
                <div key={a.id} className={`composer-file${a.kind === 'image' && a.imageUrl ? ' is-image' : ''}`}>
                  <button type="button" className="composer-file-open" title={t('composer.previewTitle', { name: a.name })}
                    onClick={() => p.onPreviewAttachment({
                      name: a.name, kind: a.kind, text: a.kind === 'text' ? a.source || a.text : undefined, imageUrl: a.imageUrl,
                      note: a.excerpted ? t('composer.excerptContext') : a.truncated ? t('composer.fileTruncated') : undefined,
                    })}>
                    {a.kind === 'image' && a.imageUrl && <img className="composer-file-thumb" src={a.imageUrl} alt="" draggable={false} />}
                    <span className="composer-file-name">{chipLabel(a, t)}</span>
                  </button>
                  {p.onRemoveAttachment && !p.streaming && (
                    <button type="button" className="composer-file-remove" aria-label={t('composer.removeAttachment', { name: a.name })}
                      onClick={() => p.onRemoveAttachment?.(a.id)}>
                      <X size={14} />
                    </button>
                  )}
                </div>
              ))}
            </div>
          )}
          <div className="composer-row">
            <textarea ref={area} className="composer-input" rows={1} value={p.value} disabled={p.disabled}
              placeholder={t(p.attachments.length > 0 ? 'composer.placeholderWithAttachments' : 'composer.placeholder')}
              onChange={(e) => p.onChange(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === 'Enter' && !e.shiftKey && p.enterToSend) {
                  e.preventDefault();
                  if (!p.streaming && !p.waitingText && canSend) p.onSend();
                } else if (e.key === 'Escape' && (p.streaming || p.waitingText) && p.canStop) {
                  e.preventDefault();
                  e.stopPropagation();
                  p.onStop();
                }
              }} />
            {!p.streaming && (
              <button type="button" className="btn-send" aria-label={t('composer.send')} title={p.waitingText}
                disabled={p.disabled || !canSend || !!p.waitingText} onClick={p.onSend}>
                ↑
              </button>
            )}
            {/* While a compaction holds the composer, Stop follows the waiting send. */}
            {(p.streaming || (p.waitingText && p.canStop)) && (
              <button type="button" className="btn-send is-stop" aria-label={t('composer.stop')}
                title={t(p.canStop ? 'composer.stopGen' : 'composer.stopOtherThread')} disabled={!p.canStop} onClick={p.onStop}>
                ■
              </button>
            )}
          </div>
          {showContext && (
            <div className={`composer-context${p.contextUsage ? ` level-${contextLevel(p.contextUsage.pct)}` : ''}`}>
              <div className="composer-actions">
                {p.onAttach && (
                  <button type="button" className="btn-attach" aria-label={t('composer.attach')} title={tip('composer.tipAttach')}
                    disabled={p.disabled || p.streaming || p.attaching} onClick={p.onAttach}>
                    <Paperclip size={17} />
                  </button>
                )}
                {p.onWebSearchChange && (
                  <button type="button" className={`btn-attach${p.webSearchActive ? ' is-web-on' : ''}`} aria-pressed={p.webSearchActive}
                    aria-label={t(p.webSearchActive ? 'composer.webSearchOn' : 'composer.webSearchPaused')} title={tip('composer.tipWebSearch')}
                    disabled={p.disabled || p.streaming} onClick={() => p.onWebSearchChange?.(!p.webSearchActive)}>
                    <Globe size={17} />
                  </button>
                )}
                {p.onEphemeralChange && !p.ephemeralLocked && (
                  <button type="button" className={`btn-attach${p.ephemeral ? ' is-on' : ''}`} aria-pressed={p.ephemeral}
                    aria-label={t(p.ephemeral ? 'composer.ephemeralOnAria' : 'composer.ephemeralOffAria')} title={tip('composer.tipEphemeral')}
                    disabled={p.disabled || p.streaming} onClick={() => p.onEphemeralChange?.(!p.ephemeral)}>
                    <EyeOff size={17} />
                  </button>
                )}
              </div>
              <div className="composer-context-spacer" />
              <div className="composer-meta">
                {p.contextUsage && (p.onCompact ? (
                  <button type="button" className={`btn-attach btn-compact${p.compacting ? ' is-spin' : ''}`} aria-label={t('composer.compact')}
                    title={tip('composer.tipCompact')} disabled={!p.canCompact || p.disabled || p.streaming || p.attaching || p.compacting}
                    onClick={p.onCompact}>
                    <Layers size={15} />
                    <span className="composer-context-pct">{p.contextUsage.pct}%</span>
                  </button>
                ) : (
                  <span className="composer-context-pct" aria-label={t('composer.contextUsageAria', { pct: p.contextUsage.pct })}>{p.contextUsage.pct}%</span>
                ))}
                {p.contextUsage && hasModel && <span className="composer-meta-sep" />}
                <ModelChip {...p} loading={loading} />
              </div>
            </div>
          )}
        </div>
      </div>
    </div>
  );
}
