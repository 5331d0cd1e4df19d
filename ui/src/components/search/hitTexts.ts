// The store words a hit's title and snippet in French: a message's role ("Vacances (Vous)"), a
// memory's prefix, a conversation's and an image's fixed snippets. An English interface reads
// those words in English; the titles and texts the user wrote stay as they are.
import { shownTitle } from '../../chat/defaultTitle';
import type { Lang } from '../../i18n/translate';
import type { SourceHit } from '../../types';

const ROLE_WORDS: [french: string, english: string][] = [[' (Vous)', ' (You)'], [' (Système)', ' (System)']];
const MEMORY_PREFIX = ['Mémoire - ', 'Memory - '];
const SNIPPETS: Record<string, string> = {
  Discussion: 'Conversation',
  'Image - recherche par nom de fichier': 'Image - search by file name',
};

export function hitTitle(hit: SourceHit, lang: Lang): string {
  if (hit.kind === 'conversation') return shownTitle(hit.title, lang);
  if (hit.kind === 'message') {
    // "{conversation title} ({role})": the title the app wrote follows the language too.
    const role = /^(.*)( \([^()]*\))$/s.exec(hit.title);
    if (!role) return shownTitle(hit.title, lang);
    const said = lang === 'en' ? ROLE_WORDS.find(([fr]) => fr === role[2])?.[1] ?? role[2] : role[2];
    return shownTitle(role[1], lang) + said;
  }
  if (lang !== 'en') return hit.title;
  if (hit.kind === 'memory' && hit.title.startsWith(MEMORY_PREFIX[0])) return MEMORY_PREFIX[1] + hit.title.slice(MEMORY_PREFIX[0].length);
  return hit.title;
}

export function hitSnippet(hit: SourceHit, lang: Lang): string {
  if (lang !== 'en' || hit.kind === 'message' || hit.kind === 'memory') return hit.snippet;
  return SNIPPETS[hit.snippet] ?? hit.snippet;
}
