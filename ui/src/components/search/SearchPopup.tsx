// The search popup: searches chats and indexed files as the user types, and lets each hit be
// viewed in its conversation, revealed as a file, or pinned for the next reply.
import { Search, X } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { pinSearchHit } from '../../app/search/pins';
import { revealHit } from '../../app/search/searchSources';
import { useT } from '../../i18n/useT';
import { useStore } from '../../store';
import { selectLang } from '../../store/slices/settings/selectors';
import { useLayer } from '../useLayer';
import type { SourceHit } from '../../types';
import { hitSnippet, hitTitle } from './hitTexts';
import { FOCUS_DELAY_MS, hitKey, placeholderKey, SCOPES, searchableQuery, shownFigures } from './query';
import { useSourceSearch } from './useSourceSearch';

export interface SearchPopupProps {
  open: boolean;
  projectId: string | null;
  onClose(): void;
  onOpenConversation(id: string): void;
}

export function SearchPopup({ open, projectId, onClose, onOpenConversation }: SearchPopupProps) {
  const t = useT();
  const scope = useStore((s) => s.searchScope);
  const setScope = useStore((s) => s.setSearchScope);
  const pinned = useStore((s) => s.pinnedHits);
  const unpin = useStore((s) => s.unpinHit);
  const lang = useStore(selectLang);
  const [query, setQuery] = useState('');
  const input = useRef<HTMLInputElement>(null);
  const body = useRef<HTMLDivElement>(null);
  const popup = useRef<HTMLDivElement>(null);
  useLayer(open, onClose, { modal: true, root: popup });
  const results = useSourceSearch(open, query, scope, projectId);

  // Another text or filter is another search: its results show from the top, not where the
  // last ones were scrolled to.
  useEffect(() => {
    if (body.current) body.current.scrollTop = 0;
  }, [query, scope]);

  useEffect(() => {
    if (!open) return;
    setQuery('');
    const focus = setTimeout(() => input.current?.focus(), FOCUS_DELAY_MS);
    return () => clearTimeout(focus);
  }, [open]);

  if (!open) return null;

  const { visible, shownTotal, remaining } = shownFigures(results.hits, results.total, pinned);
  const searching = searchableQuery(query) !== null;

  const hitItem = (hit: SourceHit, isPinned: boolean) => (
    <li key={hitKey(hit)} className={`sources-hit${isPinned ? ' is-pinned' : ''}`}>
      <div className="sources-hit-body">
        <strong>{hit.kind === 'file' ? t('search.filePrefix', { title: hit.title }) : hitTitle(hit, lang)}</strong>
        {hit.snippet && <p>{hitSnippet(hit, lang)}</p>}
      </div>
      <div className="sources-hit-actions">
        {hit.conversation_id && (
          <button type="button" className="sources-hit-action"
            onClick={() => {
              onOpenConversation(hit.conversation_id!);
              onClose();
            }}>
            {t('search.view')}
          </button>
        )}
        {hit.kind === 'file' && (
          <button type="button" className="sources-hit-action" onClick={() => void revealHit(hit)}>{t('search.open')}</button>
        )}
        {isPinned ? (
          <button type="button" className="sources-hit-action" onClick={() => unpin(hit)}>{t('search.remove')}</button>
        ) : (
          <button type="button" className="sources-hit-action" onClick={() => pinSearchHit(hit)}>{t('search.use')}</button>
        )}
      </div>
    </li>
  );

  let title;
  if (results.loading) title = t('search.searching');
  else if (shownTotal === 1) title = t('search.resultsOne');
  else title = t('search.resultsMany', { count: shownTotal });

  return (
    <div className="search-popup-backdrop" role="presentation" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className="search-popup" ref={popup} role="dialog" aria-modal="true" aria-label={t('search.dialogAria')}>
        <div className="search-popup-head">
          <label className="sources-search search-popup-input">
            <Search size={16} strokeWidth={1.7} aria-hidden="true" />
            <input ref={input} type="search" aria-label={t('search.inputAria')} placeholder={t(placeholderKey(scope))}
              value={query} onChange={(e) => setQuery(e.target.value)} />
          </label>
          <button type="button" className="search-popup-close" aria-label={t('search.close')} title={t('search.close')} onClick={onClose}>
            <X size={18} aria-hidden="true" />
          </button>
        </div>
        <div className="sources-scope search-popup-scope" role="tablist" aria-label={t('search.filterAria')}>
          {SCOPES.map((s) => (
            <button key={s.id} type="button" role="tab" aria-selected={scope === s.id}
              className={`sources-scope-btn${scope === s.id ? ' is-active' : ''}`} onClick={() => setScope(s.id)}>
              {t(s.label)}
            </button>
          ))}
        </div>
        <div className="search-popup-body" ref={body}>
          {pinned.length > 0 && (
            <section className="sources-section search-popup-section">
              <h3 className="sources-section-title">{t('search.pinnedSection')}</h3>
              <ul className="sources-list">{pinned.map((h) => hitItem(h, true))}</ul>
            </section>
          )}
          {searching && (
            <section className="sources-section search-popup-section">
              <h3 className="sources-section-title">{title}</h3>
              {results.error && <p className="sources-empty">{results.error}</p>}
              {!results.error && !results.loading && !results.loadingMore && shownTotal === 0 && (
                <p className="sources-empty">{t('search.noResults')}</p>
              )}
              <ul className="sources-list">{visible.map((h) => hitItem(h, false))}</ul>
              {results.hasMore && remaining > 0 && !results.loading && (
                <div className="sources-more">
                  <button type="button" className="btn-model primary" disabled={results.loadingMore} onClick={results.loadMore}>
                    {results.loadingMore ? t('search.loading') : t('search.loadMore', { remaining })}
                  </button>
                </div>
              )}
            </section>
          )}
        </div>
      </div>
    </div>
  );
}
