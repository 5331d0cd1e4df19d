// The conversation's scroll area: one message view per message, with the flags that decide
// which actions each one offers.
import { memo, useCallback, useEffect, useRef } from 'react';
import { resumeReply } from '../../app/chat/continue';
import { saveUnsavedReply } from '../../app/chat/unsavedReply';
import { deleteLastTurn, editLastTurn, regenerateReply } from '../../app/chat/turns';
import { canStartTurn } from '../../app/chat/work';
import type { PreviewRequest } from '../../app/chat/attachments';
import { useT } from '../../i18n/useT';
import { isOn } from '../../settings/defaults';
import { useStore } from '../../store';
import { isBlank } from '../../util/text';
import { MessageView } from './MessageView';
import { useDrawnTail } from './useDrawnTail';

const saveAgain = (id: string) => void saveUnsavedReply(id);

export const ChatThread = memo(function ChatThread({ onPreview }: { onPreview(r: PreviewRequest): void }) {
  const t = useT();
  const activeId = useStore((s) => s.activeId);
  const messages = useStore((s) => s.messages);
  const streaming = useStore((s) => s.streaming);
  const streamingId = useStore((s) => s.streamingMessageId);
  const loadingModel = useStore((s) => s.loadingModel);
  const free = useStore((s) => canStartTurn(s.work));
  const showIconTips = useStore((s) => isOn(s.settings.show_icon_tips));
  const ref = useRef<HTMLDivElement>(null);
  const first = messages[0]?.id;
  const last = messages[messages.length - 1]?.id;

  // At the bottom on opening and as messages come at the end, once now and once after layout
  // settles at the next frame; earlier messages coming in front leave the view where it is.
  const seen = useRef({ activeId, last, count: messages.length });
  useEffect(() => {
    const before = seen.current;
    seen.current = { activeId, last, count: messages.length };
    if (before.activeId === activeId && before.last === last && messages.length > before.count) return;
    const el = ref.current;
    if (!el) return;
    el.scrollTop = el.scrollHeight;
    const frame = requestAnimationFrame(() => (el.scrollTop = el.scrollHeight));
    return () => cancelAnimationFrame(frame);
  }, [activeId, messages.length, first, last]);

  const { start, onScroll } = useDrawnTail(ref, activeId, messages);

  const onEditResend = useCallback((id: string, text: string) => void editLastTurn(id, text), []);
  const onResume = useCallback((id: string) => void resumeReply(id), []);
  const onRegenerate = useCallback((id: string) => void regenerateReply(id), []);
  const onDeleteTurn = useCallback((id: string) => void deleteLastTurn(id), []);

  let lastReply = -1;
  let lastUser = -1;
  let anyReplyText = false;
  messages.forEach((m, i) => {
    if (m.role === 'assistant' && !isBlank(m.content) && m.id !== streamingId) lastReply = i;
    if (m.role === 'assistant' && !isBlank(m.content)) anyReplyText = true;
    if (m.role === 'user') lastUser = i;
  });
  const idle = free && !streaming && !loadingModel;
  const empty = !activeId || messages.length === 0;
  return (
    <div className="thread" ref={ref} onScroll={onScroll}>
      <div className="thread-inner">
        {empty && (
          <div className="thread-empty">
            <h1 className="thread-empty-title">{t('composer.emptyHelp')}</h1>
          </div>
        )}
        {messages.map((m, i) => {
          if (i < start) return null;
          const isStreaming = streaming && m.id === streamingId;
          return (
            <MessageView key={m.id} message={m} streaming={isStreaming}
              firstReply={isStreaming && isBlank(m.content) && !anyReplyText}
              canResume={idle && i === lastReply && m.unfinished === true}
              canRegenerate={idle && i === lastReply}
              canEditTurn={idle && i === lastUser}
              lastTurn={i === lastUser} busy={!idle}
              canDeleteTurn={idle && i === lastUser}
              showIconTips={showIconTips}
              onResume={onResume} onSaveUnsaved={saveAgain} onRegenerate={onRegenerate} onEditResend={onEditResend} onDeleteTurn={onDeleteTurn}
              onPreviewAttachment={onPreview} />
          );
        })}
      </div>
    </div>
  );
});
