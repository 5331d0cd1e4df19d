import { useEffect, useState } from 'react';
import { windowControls } from '../bridge';
import { useT } from '../i18n/useT';

function Icon({ kind }: { kind: 'minimize' | 'maximize' | 'restore' | 'close' }) {
  const paths = {
    minimize: 'M0 5.5h10',
    maximize: 'M.5 .5h9v9h-9z',
    restore: 'M2.5 .5h7v7M.5 2.5h7v7h-7z',
    close: 'M0 0l10 10M10 0L0 10',
  };
  return (
    <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true">
      <path d={paths[kind]} fill="none" stroke="currentColor" strokeWidth="1" />
    </svg>
  );
}

/** A mouse press that moves the window: the page's title bar. */
export function startDrag(e: React.MouseEvent): void {
  if (e.button !== 0 || e.target !== e.currentTarget) return;
  windowControls.startDragging().catch(() => {});
}

/** The drag strip and the three window buttons, for platforms where the page owns its chrome. */
export function WindowControls() {
  const t = useT();
  const [maximized, setMaximized] = useState(false);
  useEffect(() => {
    let alive = true;
    let unlisten: (() => void) | undefined;
    const sync = () =>
      windowControls.isMaximized().then((m) => alive && setMaximized(m), () => {});
    sync();
    windowControls.onResized(sync).then((u) => (alive ? (unlisten = u) : u()), () => {});
    return () => {
      alive = false;
      unlisten?.();
    };
  }, []);
  const act = (f: () => Promise<void>) => () => void f().catch(() => {});
  return (
    <>
      <div className="window-drag-strip" onMouseDown={startDrag} onDoubleClick={act(windowControls.toggleMaximize)} />
      <div className="window-controls" role="toolbar" aria-label={t('window.controls')}>
        <button type="button" className="window-control" aria-label={t('window.minimize')} title={t('window.minimize')}
          onClick={act(windowControls.minimize)}>
          <Icon kind="minimize" />
        </button>
        <button type="button" className="window-control"
          aria-label={t(maximized ? 'window.restore' : 'window.maximize')}
          title={t(maximized ? 'window.restore' : 'window.maximize')}
          onClick={act(windowControls.toggleMaximize)}>
          <Icon kind={maximized ? 'restore' : 'maximize'} />
        </button>
        <button type="button" className="window-control is-close" aria-label={t('window.close')} title={t('window.close')}
          onClick={act(windowControls.close)}>
          <Icon kind="close" />
        </button>
      </div>
    </>
  );
}
