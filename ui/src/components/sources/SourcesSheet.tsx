// The sources sheet: the global folders as a row of cards, with add, rescan, reveal, remove,
// a filter, the running scan's progress and its cancel.
import { ChevronLeft, ChevronRight, Eye, Folder, FolderPlus, RefreshCw, Search, Trash2, X } from 'lucide-react';
import { memo, useEffect, useMemo, useState } from 'react';
import { useStore as useZustand } from 'zustand';
import { meaningModel, requestMeaningModel } from '../../app/sources/meaningModel';
import { unscannedCardText } from '../../app/sources/scanErrors';
import { filterRoots, SourcesScreen } from '../../app/sources/sourcesScreen';
import { useT } from '../../i18n/useT';
import type { SourceRoot } from '../../types';
import { useVisibleRange } from '../useVisibleRange';
import { CARD_GAP_PX, CARD_PX, useCarousel } from './useCarousel';

const ICON = { size: 16, strokeWidth: 1.7, 'aria-hidden': true } as const;
// Only the cards near the view are drawn; spacers hold the place of the others, so the list
// keeps its full width and scroll.
const CARD_PITCH_PX = CARD_PX + CARD_GAP_PX;
const CARD_STEP = 8;
const spacer = (cards: number) => cards * CARD_PITCH_PX - CARD_GAP_PX;

export function SourcesSheet() {
  const t = useT();
  const screen = useMemo(() => new SourcesScreen(), []);
  const s = useZustand(screen.state);
  const meaning = useZustand(meaningModel);
  const [finding, setFinding] = useState(false);
  const [filter, setFilter] = useState('');

  useEffect(() => {
    void screen.show();
    return () => screen.leave();
  }, [screen]);

  const total = s.roots.reduce((n, r) => n + r.file_count, 0);
  const shown = useMemo(() => filterRoots(s.roots, filter), [s.roots, filter]);
  const carousel = useCarousel(shown);
  const { range, onScroll: drawNearView } = useVisibleRange(carousel.ref, shown.length, CARD_PITCH_PX, CARD_STEP);
  const closeFilter = () => {
    setFinding(false);
    setFilter('');
  };

  let progress = '';
  if (s.cancelling) progress = t('sources.cancelling');
  else if (s.lastProgress && s.lastProgress.total > 0)
    progress = t('sources.indexingProgress', { label: s.lastProgress.label, done: s.lastProgress.done, total: s.lastProgress.total });
  else if (s.lastProgress) progress = t('sources.scanning', { label: s.lastProgress.label });
  else progress = t('sources.indexing');

  const hasRoots = s.roots.length > 0;
  return (
    <div className="stats-shell sources-shell">
      <header className="stats-header">
        <h1 className="stats-title">{t('sources.pageTitle')}</h1>
      </header>
      <section className="sources-section">
        <div className={`sources-roots-head${finding ? ' is-searching' : ''}`}>
          <h2 className="sources-section-title">
            {t('sources.allowedFolders')}
            {total > 0 && t('sources.allowedFoldersCount', { count: total })}
          </h2>
          <div className="sources-roots-actions">
            {hasRoots && (
              <button type="button" className={`sources-roots-nav sources-roots-action${s.spinning === 'all' ? ' is-spin' : ''}`}
                aria-label={t('sources.rescan')} title={t('sources.rescan')} disabled={s.working} onClick={() => void screen.rescanAll()}>
                <RefreshCw {...ICON} />
              </button>
            )}
            {hasRoots ? (
              <button type="button" className={`sources-roots-nav sources-roots-action${s.picking ? ' is-blink' : ''}`}
                aria-label={t('sources.addFolder')} title={t('sources.addFolder')} disabled={s.working || s.picking}
                onClick={() => void screen.add()}>
                <FolderPlus {...ICON} />
              </button>
            ) : (
              <button type="button" className={`btn sources-roots-add-empty${s.picking ? ' is-blink' : ''}`}
                disabled={s.working || s.picking} onClick={() => void screen.add()}>
                <FolderPlus {...ICON} />
                {t('sources.addFolder')}
              </button>
            )}
            {hasRoots && (
              <div className={`sources-roots-find${finding ? ' is-open' : ''}`}>
                {finding ? (
                  <div className="sources-roots-find-panel">
                    <Search {...ICON} />
                    <input autoFocus type="text" value={filter} placeholder={t('sources.filterFolders')} aria-label={t('sources.filterFoldersAria')}
                      onChange={(e) => setFilter(e.target.value)}
                      onKeyDown={(e) => {
                        if (e.key === 'Escape') {
                          e.stopPropagation();
                          closeFilter();
                        }
                      }} />
                    <button type="button" className="sources-roots-find-close" aria-label={t('sources.closeSearch')} title={t('search.close')}
                      onClick={closeFilter}>
                      <X {...ICON} />
                    </button>
                  </div>
                ) : (
                  <button type="button" className="sources-roots-nav" aria-label={t('sources.searchFolder')} title={t('sources.searchFolder')}
                    onClick={() => setFinding(true)}>
                    <Search {...ICON} />
                  </button>
                )}
              </div>
            )}
            <div className="sources-roots-nav-group">
              <button type="button" className="sources-roots-nav" aria-label={t('sources.prevFolder')} title={t('sources.prev')}
                disabled={!carousel.canPrev} onClick={() => carousel.step(-1)}>
                <ChevronLeft size={18} strokeWidth={1.7} aria-hidden="true" />
              </button>
              <button type="button" className="sources-roots-nav" aria-label={t('sources.nextFolder')} title={t('sources.next')}
                disabled={!carousel.canNext} onClick={() => carousel.step(1)}>
                <ChevronRight size={18} strokeWidth={1.7} aria-hidden="true" />
              </button>
            </div>
          </div>
        </div>
        {(s.lastProgress || s.spinning) && (
          <div className="sources-scan-row">
            <span className="sources-scan-progress" aria-live="polite">{progress}</span>
            <button type="button" className="sources-scan-cancel" disabled={s.cancelling} onClick={() => void screen.cancel()}>
              {t('sources.cancel')}
            </button>
          </div>
        )}
        {hasRoots && (meaning.status === 'missing' || meaning.status === 'downloading') && (
          <div className="sources-meaning" role="status">
            <p className="sources-meaning-text">
              {meaning.status === 'missing'
                ? t('sources.meaningWaits')
                : meaning.fraction === null
                  ? t('sources.meaningDownloading')
                  : t('sources.meaningDownloadingPct', { pct: Math.round(meaning.fraction * 100) })}
            </p>
            {meaning.status === 'missing' && (
              <button type="button" className="btn sources-meaning-download" onClick={requestMeaningModel}>
                {t('sources.meaningDownload')}
              </button>
            )}
          </div>
        )}
        {!s.listed ? null : !hasRoots ? (
          <p className="sources-empty">{t('sources.emptyHint')}</p>
        ) : shown.length === 0 ? (
          <p className="sources-empty">{t('sources.emptyFilter')}</p>
        ) : (
          <div className="sources-roots-carousel-wrap">
            <ul ref={carousel.attach} className={`sources-roots-carousel${carousel.dragging ? ' is-dragging' : ''}`}
              aria-label={t('sources.allowedFolders')} onScroll={() => {
                carousel.onScroll();
                drawNearView();
              }} onPointerDown={carousel.onPointerDown}
              onPointerMove={carousel.onPointerMove} onPointerUp={carousel.onPointerUp} onPointerCancel={carousel.onPointerUp}>
            {range.from > 0 && <li className="sources-roots-spacer" aria-hidden="true" style={{ width: spacer(range.from) }} />}
            {shown.slice(range.from, range.to).map((root) => (
              <RootCard key={root.id} root={root} screen={screen} working={s.working}
                spinning={s.spinning === root.id} removing={s.removingId === root.id} unscanned={s.unscanned[root.id]} />
            ))}
            {range.to < shown.length && (
              <li className="sources-roots-spacer" aria-hidden="true" style={{ width: spacer(shown.length - range.to) }} />
            )}
            </ul>
          </div>
        )}
      </section>
    </div>
  );
}

interface RootCardProps {
  root: SourceRoot;
  screen: SourcesScreen;
  working: boolean;
  spinning: boolean;
  removing: boolean;
  /** Why the last rescan could not scan it. */
  unscanned?: string;
}

// One folder's card. Kept apart so that the screen's own changes (the rescan-all icon, the
// progress row) leave the fifty other cards as they are.
const RootCard = memo(function RootCard({ root, screen, working, spinning, removing, unscanned }: RootCardProps) {
  const t = useT();
  return (
    <li className="sources-root-card">
      <div className="sources-root-card-head" title={root.label}>
        <Folder {...ICON} />
        <strong>{root.label}</strong>
      </div>
      {root.path && <p className="sources-root-card-path" title={root.path}>{root.path}</p>}
      {unscanned !== undefined && <p className="sources-root-card-note">{unscannedCardText(unscanned)}</p>}
      <div className="sources-root-card-actions">
        <button type="button" className="sources-root-icon-btn" title={t('sources.showInFolder')}
          aria-label={t('sources.openFolder', { label: root.label })} disabled={working} onClick={() => void screen.reveal(root)}>
          <Eye {...ICON} />
        </button>
        <button type="button" className={`sources-root-icon-btn${spinning ? ' is-spin' : ''}`}
          title={t('sources.rescanFolder')} aria-label={t('sources.rescanFolder')} disabled={working}
          onClick={() => void screen.rescanOne(root)}>
          <RefreshCw {...ICON} />
        </button>
        <button type="button" className={`sources-root-icon-btn is-danger${removing ? ' is-blink' : ''}`}
          title={t('sources.remove')} aria-label={t('sources.removeFolder', { label: root.label })}
          disabled={removing} onClick={() => void screen.remove(root)}>
          <Trash2 {...ICON} />
        </button>
      </div>
    </li>
  );
});
