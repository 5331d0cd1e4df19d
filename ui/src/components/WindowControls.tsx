import { useEffect, useState } from 'react';
import { closeWindow, minimizeWindow, startWindowDrag, toggleMaximizeWindow, watchMaximized } from '../app/window';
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
  startWindowDrag();
}

/** The drag strip and the three window buttons, for platforms where the page owns its chrome. */
export function WindowControls() {
  const t = useT();
  const [maximized, setMaximized] = useState(false);
  useEffect(() => watchMaximized(setMaximized), []);
  return (
    <>
      <div className="window-drag-strip" onMouseDown={startDrag} onDoubleClick={toggleMaximizeWindow} />
      <div className="window-controls" role="toolbar" aria-label={t('window.controls')}>
        <button type="button" className="window-control" aria-label={t('window.minimize')} title={t('window.minimize')}
          onClick={minimizeWindow}>
          <Icon kind="minimize" />
        </button>
        <button type="button" className="window-control"
          aria-label={t(maximized ? 'window.restore' : 'window.maximize')}
          title={t(maximized ? 'window.restore' : 'window.maximize')}
          onClick={toggleMaximizeWindow}>
          <Icon kind={maximized ? 'restore' : 'maximize'} />
        </button>
        <button type="button" className="window-control is-close" aria-label={t('window.close')} title={t('window.close')}
          onClick={closeWindow}>
          <Icon kind="close" />
        </button>
      </div>
    </>
  );
}
