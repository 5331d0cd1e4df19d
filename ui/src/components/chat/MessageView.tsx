// One message of the thread: user messages as text with their attachment chips and sources,
// replies rendered from Markdown, summaries as a divider, and the per-message actions.
import { Check, Copy, Pencil, RotateCcw, Trash2 } from 'lucide-react';
import { memo, useEffect, useRef, useState } from 'react';
import { copyText } from '../../app/clipboard';
import type { PreviewRequest } from '../../app/chat/attachments';
import { parseAttachEnvelope } from '../../chat/envelope';
import { chipLabel } from './attachmentChip';
import { isResetSummary, RESET_MARKER } from '../../chat/history';
import { prepareReplyText } from '../../chat/replyText';
import { useT } from '../../i18n/useT';
import { useStore } from '../../store';
import type { Message } from '../../types';
import { isBlank } from '../../util/text';
import { Avatar } from './Avatar';
import { LazyMarkdown } from '../lazyScreens';

export interface MessageViewProps {
  message: Message;
  streaming: boolean;
  firstReply: boolean;
  canResume: boolean;
  canRegenerate: boolean;
  canEditTurn: boolean;
  /** The last user message of the thread, whether or not a reply runs (so when not told). */
  lastTurn?: boolean;
  /** A reply streams or a model loads: an open editor waits before it sends. */
  busy?: boolean;
  canDeleteTurn: boolean;
  showIconTips: boolean;
  onResume(id: string): void;
  /** Saves a reply the store refused once there is room. */
  onSaveUnsaved(id: string): void;
  onRegenerate(id: string): void;
  onEditResend(id: string, text: string): void;
  onDeleteTurn(id: string): void;
  onPreviewAttachment(r: PreviewRequest): void;
}

function SummaryDivider({ content }: { content: string }) {
  const t = useT();
  const [open, setOpen] = useState(false);
  const reset = isResetSummary(content);
  const detail = reset ? content.replace(RESET_MARKER, '').trim() : '';
  return (
    <div className="context-break-block">
      <div className="context-break">
        <span className="context-break-line" />
        <span className="context-break-title">{t(reset ? 'message.contextReset' : 'message.contextCompacted')}</span>
        <span className="context-break-line" />
      </div>
      {detail !== '' && (
        <>
          <button type="button" className="context-break-toggle" aria-expanded={open} onClick={() => setOpen(!open)}>
            {t(open ? 'message.hideDetail' : 'message.showDetail')}
          </button>
          {open && <div className="context-break-detail">{detail}</div>}
        </>
      )}
    </div>
  );
}

function InlineEditor({ body, hasFiles, lastTurn, busy, onCancel, onSubmit }: {
  body: string; hasFiles: boolean; lastTurn: boolean; busy: boolean; onCancel(): void; onSubmit(text: string): void;
}) {
  const t = useT();
  const [text, setText] = useState(body);
  const ref = useRef<HTMLTextAreaElement>(null);
  // Only the last message can be edited: once another one follows it, the edit has nothing left
  // to replace, and the user is told rather than finding the editor gone.
  const close = useRef(onCancel);
  close.current = onCancel;
  useEffect(() => {
    if (lastTurn) return;
    useStore.getState().pushToast('info', t('message.editClosedNewer'));
    close.current();
  }, [lastTurn, t]);
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    el.focus();
    el.setSelectionRange(el.value.length, el.value.length);
  }, []);
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    el.style.height = 'auto';
    el.style.height = `${Math.min(280, Math.max(26, el.scrollHeight))}px`;
  }, [text]);
  const submit = () => {
    if (busy || (isBlank(text) && !hasFiles)) return;
    if (text.trim() === body.trim()) return onCancel();
    onSubmit(text);
  };
  return (
    <div className="message-edit">
      <textarea ref={ref} className="message-edit-input" value={text} onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Escape') {
            e.preventDefault();
            e.stopPropagation();
            onCancel();
          } else if (e.key === 'Enter' && (e.metaKey || e.ctrlKey)) {
            e.preventDefault();
            submit();
          }
        }} />
      {busy && <div className="message-edit-note" role="status">{t('message.editWaitReply')}</div>}
      <div className="message-edit-actions">
        <button type="button" className="message-edit-cancel" onClick={onCancel}>{t('message.editCancel')}</button>
        <button type="button" className="message-edit-send" disabled={busy || (isBlank(text) && !hasFiles)} onClick={submit}>{t('message.editSend')}</button>
      </div>
    </div>
  );
}

function IconButton({ label, tip, danger, onClick, children }: { label: string; tip: boolean; danger?: boolean; onClick(): void; children: React.ReactNode }) {
  return (
    <button type="button" className={`message-action${danger ? ' is-danger' : ''}`} aria-label={label} title={tip ? label : undefined} onClick={onClick}>
      {children}
    </button>
  );
}

export const MessageView = memo(function MessageView(p: MessageViewProps) {
  const t = useT();
  const [copied, setCopied] = useState(false);
  const [editing, setEditing] = useState(false);
  const m = p.message;
  if (m.role === 'summary') return <SummaryDivider content={m.content} />;
  if (m.role === 'assistant') {
    const blank = isBlank(m.content);
    if (blank && !p.streaming) return null;
    const thinking = blank && p.streaming;
    const actions = !p.streaming && !thinking;
    const copy = () => void copyText(m.content).then((ok) => ok && (setCopied(true), window.setTimeout(() => setCopied(false), 1600)));
    return (
      <div className={`message message-assistant${p.streaming ? ' is-streaming' : ''}`} data-message-id={m.id}>
        <Avatar busy={p.streaming} thinking={thinking} pokeable={actions} />
        <div className="message-body">
          {thinking ? (
            <div className="message-thinking" role="status">
              {t(p.firstReply ? 'message.thinkingFirst' : 'message.thinking')}
              <span className="thinking-dots"><span /><span /><span /></span>
            </div>
          ) : (
            <LazyMarkdown text={prepareReplyText(m.content, p.streaming)} french={t.lang === 'fr'} streaming={p.streaming} />
          )}
          {actions && m.unsaved && (
            <div className="message-unsaved" role="alert">
              <span>{t('message.unsaved')}</span>
              <button type="button" className="message-action" onClick={() => p.onSaveUnsaved(m.id)}>
                {t('message.saveUnsaved')}
              </button>
            </div>
          )}
          {actions && (
            <div className="message-actions">
              <IconButton label={t(copied ? 'message.copied' : 'message.copyAssistant')} tip={p.showIconTips} onClick={copy}>
                {copied ? <Check size={15} /> : <Copy size={15} />}
              </IconButton>
              {p.canResume && (
                <button type="button" className="message-action message-resume" aria-label={t('message.resumeAria')} onClick={() => p.onResume(m.id)}>
                  {t('message.resume')}
                </button>
              )}
              {p.canRegenerate && (
                <IconButton label={t('message.regenerateAria')} tip={p.showIconTips} onClick={() => p.onRegenerate(m.id)}>
                  <RotateCcw size={15} />
                </IconButton>
              )}
            </div>
          )}
        </div>
      </div>
    );
  }
  const env = parseAttachEnvelope(m.content);
  const hasFiles = env.files.length > 0;
  const body = env.body;
  const shownText = body === '' && !hasFiles ? m.content : body;
  const sources = m.local_sources ?? [];
  const copy = () => void copyText(body).then((ok) => ok && (setCopied(true), window.setTimeout(() => setCopied(false), 1600)));
  return (
    <div className="message message-user" data-message-id={m.id}>
      <div className="message-body">
        {hasFiles && (
          <div className="message-files">
            {env.files.map((f, i) => (
              <button key={i} type="button" className="message-file" title={t('message.previewTitle', { name: f.name })}
                onClick={() => p.onPreviewAttachment({
                  name: f.name, kind: f.kind, text: f.preview, imagePath: f.imagePath,
                  note: f.kind === 'text' ? (f.excerpted ? t('message.excerptContext') : f.truncated ? t('message.fileTruncated') : undefined) : undefined,
                })}>
                {chipLabel(f, t)}
              </button>
            ))}
          </div>
        )}
        {sources.length > 0 && !editing && (
          <div className="message-sources" title={sources.map((s) => s.title).join(' - ')}>
            {sources.length === 1 ? t('message.sourcesOne') : t('message.sourcesMany', { count: sources.length })}
          </div>
        )}
        {editing ? (
          <InlineEditor body={body} hasFiles={hasFiles} lastTurn={p.lastTurn ?? true} busy={p.busy ?? false} onCancel={() => setEditing(false)}
            onSubmit={(text) => {
              setEditing(false);
              p.onEditResend(m.id, text);
            }} />
        ) : (
          shownText !== '' && <div className="message-text">{shownText}</div>
        )}
        {!editing && (!isBlank(body) || hasFiles) && (
          <div className="message-actions">
            <IconButton label={t(copied ? 'message.copied' : 'message.copyUser')} tip={p.showIconTips} onClick={copy}>
              {copied ? <Check size={15} /> : <Copy size={15} />}
            </IconButton>
            {p.canEditTurn && (
              <IconButton label={t('message.editAria')} tip={p.showIconTips} onClick={() => setEditing(true)}>
                <Pencil size={15} />
              </IconButton>
            )}
            {p.canDeleteTurn && (
              <IconButton label={t('message.deleteTurnAria')} tip={p.showIconTips} danger onClick={() => p.onDeleteTurn(m.id)}>
                <Trash2 size={15} />
              </IconButton>
            )}
          </div>
        )}
      </div>
    </div>
  );
});
