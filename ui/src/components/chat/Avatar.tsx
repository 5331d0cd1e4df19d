// The reply's avatar: the application's mark, which shakes when poked.
import { useRef, useState } from 'react';
import { useT } from '../../i18n/useT';

const SHAKE = [[0, 0], [-18, 10], [18, -10], [-10, -10], [10, 10], [0, 0]];

function Mark({ dx, dy }: { dx: number; dy: number }) {
  return (
    <svg className="message-avatar-mark" viewBox={`${dx} ${dy} 683 683`} width="14" height="14" aria-hidden="true">
      <rect className="px" x="228" y="0" width="227" height="227" />
      <rect className="px" x="0" y="228" width="227" height="227" />
      <rect className="px" x="456" y="228" width="227" height="227" />
      <rect className="px" x="0" y="570" width="227" height="113" />
      <rect className="px" x="456" y="570" width="227" height="113" />
    </svg>
  );
}

export function Avatar({ busy, thinking, pokeable }: { busy: boolean; thinking: boolean; pokeable: boolean }) {
  const t = useT();
  const [offset, setOffset] = useState([0, 0]);
  const [label, setLabel] = useState(false);
  const timers = useRef<number[]>([]);
  const cls = `message-avatar${busy ? ' is-busy' : ''}${thinking ? ' is-thinking' : ''}`;
  if (!pokeable) return <div className={cls}><Mark dx={0} dy={0} /></div>;
  const poke = () => {
    if (label) return;
    setLabel(true);
    SHAKE.forEach((o, i) => timers.current.push(window.setTimeout(() => setOffset(o), (420 / (SHAKE.length - 1)) * i)));
    timers.current.push(window.setTimeout(() => setLabel(false), 700));
  };
  return (
    <button type="button" className={cls} aria-label={t('message.pokeAvatar')} onClick={poke}>
      <Mark dx={offset[0]} dy={offset[1]} />
      {label && <span className="message-poke" role="status">{t('message.pokeAvatar')}</span>}
    </button>
  );
}
