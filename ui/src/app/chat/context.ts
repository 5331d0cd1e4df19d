// What a send looks up before the model sees the message: local files and the web.
import { appendBlock, listingHits, listingNote, localFactsBlock, mergeSourceHits, shouldListFolder, shouldSearchFiles, shouldSearchWeb, webSearchNotice, webSourcesBlock, extractFolderTarget, folderAliases, lookupWords, MAX_HITS } from '../../chat/lookup';
import { webSearchFailure } from '../../errors/webSearchTexts';
import { tr } from '../../i18n/useT';
import { call } from '../../native/commands';
import { useStore } from '../../store';
import { selectLang } from '../../store/slices/settings/selectors';
import type { IndexedFilePage, SourceHit } from '../../types';

export interface LocalContext {
  /** Stored with the user message. */
  sources: SourceHit[];
  /** Placed ahead of the last user message sent to the model. */
  block: string;
}

async function listFolderFiles(text: string, projectId: string | null): Promise<IndexedFilePage | null> {
  const target = extractFolderTarget(text);
  if (!target) return null;
  return call('list_indexed_files', {
    projectId,
    pathPrefix: 'pathPrefix' in target ? target.pathPrefix : null,
    folderNames: 'folderName' in target ? folderAliases(target.folderName) : null,
    limit: 40,
  }).catch(() => null);
}

// The question goes whole to the meaning side; the full-text side looks for its words that
// carry meaning, any of them.
async function searchFileHits(text: string, projectId: string | null): Promise<SourceHit[]> {
  const q = text.trim();
  if (q.length < 2) return [];
  const words = lookupWords(q);
  const page = await call('search_sources', { query: q, words, limit: 8, offset: 0, scope: 'files', projectId }).catch(() => null);
  return (page?.hits ?? []).filter((h) => h.kind === 'file').slice(0, MAX_HITS);
}

/** The local-file lookup of a send (with pins) or of an edit (without). */
export async function lookupLocalContext(text: string, projectId: string | null, pins: readonly SourceHit[]): Promise<LocalContext> {
  const typed = text.trim();
  const s = useStore.getState();
  const projectHasFolders = projectId ? (s.foldersByProject[projectId]?.length ?? 0) > 0 : false;
  const list = typed !== '' && shouldListFolder(typed);
  const search = typed !== '' && shouldSearchFiles(typed, { projectHasFolders, hasIndexedSources: true });
  if (!list && !search) return { sources: mergeSourceHits(pins, []), block: localFactsBlock(mergeSourceHits(pins, []), selectLang(s)) };
  const previous = s.statusText;
  s.setStatus(tr('app.statusSearchFiles'));
  try {
    const page = list ? await listFolderFiles(typed, projectId) : null;
    const contentHits = search ? await searchFileHits(typed, projectId) : [];
    const listed = page ? listingHits(page) : [];
    const facts = mergeSourceHits(pins, contentHits);
    const block = [page ? listingNote(page) : '', localFactsBlock(facts, selectLang(useStore.getState()))].filter((b) => b !== '').join('\n\n');
    return { sources: mergeSourceHits(pins, mergeSourceHits(listed, contentHits)), block };
  } finally {
    if (useStore.getState().statusText === tr('app.statusSearchFiles')) useStore.getState().setStatus(previous);
  }
}

/** The system text of a new or edited message: the notice and, when the search fires, the web results.
 * A failed search is told to the user once, and the model is told that it has no web for this message. */
export async function withWebContext(systemText: string, typed: string): Promise<string> {
  const s = useStore.getState();
  if (s.settings.offline_mode === 'true') return systemText;
  let active = s.settings.web_search_active === 'true';
  let sources = '';
  const q = typed.trim();
  if (active && q !== '' && shouldSearchWeb(q)) {
    const previous = s.statusText;
    s.setStatus(tr('app.statusSearch'));
    try {
      const hits = await call('search_web', { query: q });
      sources = webSourcesBlock(hits);
      // No result, or a page that held none to read: said, and the model is told it has no web.
      if (hits.length === 0) {
        active = false;
        useStore.getState().pushToast('info', tr('app.toastWebSearchNothing'));
      }
    } catch (e) {
      active = false;
      useStore.getState().pushToast('error', webSearchFailure(e));
    } finally {
      if (useStore.getState().statusText === tr('app.statusSearch')) useStore.getState().setStatus(previous);
    }
  }
  return appendBlock(appendBlock(systemText, webSearchNotice(active)), sources);
}
