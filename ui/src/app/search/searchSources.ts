// One page of the search popup's results, and the reveal of a file hit.
import { friendlyError } from '../../errors/friendlyError';
import { tr } from '../../i18n/useT';
import { call } from '../../native/commands';
import { useStore } from '../../store';
import type { SearchScope } from '../../store/slices/search/state';
import type { SourceHit, SourceSearchPage } from '../../types';

export const searchPage = (query: string, offset: number, limit: number, scope: SearchScope, projectId: string | null): Promise<SourceSearchPage> =>
  call('search_sources', { query, limit, offset, scope, projectId });

/** Shows the hit's file in the file manager; failures become error toasts. */
export async function revealHit(hit: SourceHit): Promise<void> {
  const toast = useStore.getState().pushToast;
  if (!hit.path) {
    toast('error', tr('sources.toastPathUnavailable'));
    return;
  }
  try {
    await call('reveal_source_file', { path: hit.path });
  } catch (e) {
    toast('error', friendlyError(e));
  }
}
