// The conversation's scroll area: one message view per message, with the flags that decide
// which actions each one offers.
import { memo, useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { resumeReply } from '../../app/chat/continue';
import { saveUnsavedReply } from '../../app/chat/unsavedReply';
import { deleteLastTurn, editLastTurn, regenerateReply } from '../../app/chat/turns';
import { canStartTurn } from '../../app/chat/work';
import type { PreviewRequest } from '../../app/chat/attachments';
import { looksUnfinished } from '../../chat/history';
import { useT } from '../../i18n/useT';
import { isOn } from '../../settings/defaults';
import { useStore } from '../../store';
import { isBlank } from '../../util/text';
import { MessageView } from './MessageView';

/** Messages drawn at first from the end of a long thread; more appear as the user scrolls up. */
export const WINDOW = 16;
/** Of those, drawn before the first paint of an opened thread (about a screen); the rest follow. */
export const FIRST_PAINT = 6;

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

  // Once now and once after layout settles at the next frame.
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    el.scrollTop = el.scrollHeight;
    const frame = requestAnimationFrame(() => (el.scrollTop = el.scrollHeight));
    return () => cancelAnimationFrame(frame);
  }, [activeId, messages.length, first, last]);

  // A long thread draws its last messages first and earlier ones as the top comes near,
  // keeping what the user looks at in place.
  const [shown, setShown] = useState(FIRST_PAINT);
  const anchor = useRef<{ height: number; top: number } | null>(null);
  useLayoutEffect(() => setShown(FIRST_PAINT), [activeId]);
  // Once the opened thread has painted, the rest of the first window, kept in place.
  useEffect(() => {
    if (shown >= WINDOW) return;
    let timer = 0;
    const frame = requestAnimationFrame(() => {
      timer = window.setTimeout(() => {
        const el = ref.current;
        if (el) anchor.current = { height: el.scrollHeight, top: el.scrollTop };
        setShown(WINDOW);
      }, 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      window.clearTimeout(timer);
    };
  }, [shown, activeId]);
  useLayoutEffect(() => {
    const el = ref.current;
    const a = anchor.current;
    if (!el || !a) return;
    anchor.current = null;
    el.scrollTop = a.top + (el.scrollHeight - a.height);
  }, [shown]);
  const start = Math.max(0, messages.length - shown);
  const onScroll = () => {
    const el = ref.current;
    if (!el || start === 0 || el.scrollTop > 600) return;
    anchor.current = { height: el.scrollHeight, top: el.scrollTop };
    setShown(shown + WINDOW);
  };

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
              canResume={idle && i === lastReply && looksUnfinished(m.content)}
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
