// Searching as the user types: one request 220 ms after the last change, answers to an older
// text, scope, project or opening dropped, and further pages merged without repeats.
import { useCallback, useEffect, useRef, useState } from 'react';
import { searchPage } from '../../app/search/searchSources';
import { friendlyError } from '../../errors/friendlyError';
import type { SourceHit } from '../../types';
import { mayHaveMore, mergeHits, PAGE_SIZE, searchableQuery, TYPING_DELAY_MS, type SearchScope } from './query';

export interface SearchResults {
  hits: SourceHit[];
  total: number;
  loading: boolean;
  loadingMore: boolean;
  hasMore: boolean;
  error: string | null;
  loadMore(): void;
}

const EMPTY = { hits: [] as SourceHit[], total: 0, nextOffset: 0, hasMore: false, error: null as string | null };

export function useSourceSearch(open: boolean, query: string, scope: SearchScope, projectId: string | null): SearchResults {
  const [page, setPage] = useState(EMPTY);
  const [loading, setLoading] = useState(false);
  const [loadingMore, setLoadingMore] = useState(false);
  // Bumped by every change of what is searched: an answer carrying an older value is stale.
  const generation = useRef(0);
  const moreRunning = useRef(false);
  const current = useRef({ page, query, scope, projectId });
  current.current = { page, query, scope, projectId };

  useEffect(() => {
    const gen = ++generation.current;
    moreRunning.current = false;
    setLoadingMore(false);
    if (!open) return;
    const q = searchableQuery(query);
    if (q === null) {
      setPage(EMPTY);
      setLoading(false);
      return;
    }
    // Searching from the first moment: the typing delay is no empty answer.
    setLoading(true);
    const timer = setTimeout(() => {
      searchPage(q, 0, PAGE_SIZE, scope, projectId).then(
        (answer) => {
          if (gen !== generation.current) return;
          setPage({ hits: answer.hits, total: answer.total, nextOffset: PAGE_SIZE, hasMore: mayHaveMore(answer.hits, scope), error: null });
          setLoading(false);
        },
        (e) => {
          if (gen !== generation.current) return;
          setPage({ ...EMPTY, error: friendlyError(e) });
          setLoading(false);
        },
      );
    }, TYPING_DELAY_MS);
    return () => clearTimeout(timer);
  }, [open, query, scope, projectId]);

  // Reopening starts from nothing.
  useEffect(() => {
    if (open) setPage(EMPTY);
  }, [open]);

  const loadMore = useCallback(() => {
    const { page: p, query: text, scope: sc, projectId: project } = current.current;
    const q = searchableQuery(text);
    if (q === null || moreRunning.current || !p.hasMore) return;
    const gen = generation.current;
    moreRunning.current = true;
    setLoadingMore(true);
    searchPage(q, p.nextOffset, PAGE_SIZE, sc, project).then(
      (answer) => {
        if (gen !== generation.current) return;
        setPage((prev) => ({
          hits: mergeHits(prev.hits, answer.hits),
          total: answer.total,
          nextOffset: prev.nextOffset + PAGE_SIZE,
          hasMore: mayHaveMore(answer.hits, sc),
          error: null,
        }));
      },
      (e) => {
        if (gen !== generation.current) return;
        setPage((prev) => ({ ...prev, error: friendlyError(e) }));
      },
    ).finally(() => {
      if (gen !== generation.current) return;
      moreRunning.current = false;
      setLoadingMore(false);
    });
  }, []);

  return { hits: page.hits, total: page.total, loading, loadingMore, hasMore: page.hasMore, error: page.error, loadMore };
}
