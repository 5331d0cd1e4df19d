import { useEffect, useRef } from 'react';
import { useT } from '../../i18n/useT';
import { useStore } from '../../store';

/** The conversation's scroll area; messages are drawn by the message view. */
export function Thread() {
  const t = useT();
  const activeId = useStore((s) => s.activeId);
  const messages = useStore((s) => s.messages);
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

  const empty = !activeId || messages.length === 0;
  return (
    <div className="thread" ref={ref}>
      <div className="thread-inner">
        {empty && (
          <div className="thread-empty">
            <h1 className="thread-empty-title">{t('composer.emptyHelp')}</h1>
          </div>
        )}
      </div>
    </div>
  );
}
