// Deciding from the wording of a message whether it asks about local files or needs a web
// search, and the texts that carry what was found. Fixed word lists over the folded text.
import { translate } from '../i18n/translate';
import type { IndexedFilePage, SourceHit, WebHit } from '../types';
import { foldForMatch, withoutWebAddresses } from '../util/text';

export const MAX_HITS = 3;

export type FolderTarget = { folderName: string } | { pathPrefix: string };

const ALIASES: [string[], string[]][] = [
  [['bureau'], ['Bureau', 'Desktop', 'Escritorio', 'Schreibtisch']],
  [['desktop'], ['Desktop', 'Bureau', 'Escritorio', 'Schreibtisch']],
  [['escritorio'], ['Escritorio', 'Desktop', 'Bureau', 'Schreibtisch']],
  [['schreibtisch'], ['Schreibtisch', 'Desktop', 'Bureau', 'Escritorio']],
  [['documents', 'document', 'mesdocuments', 'mydocuments'], ['Documents', 'Mes Documents', 'My Documents']],
  [['telechargements'], ['Téléchargements', 'Downloads', 'Descargas']],
  [['downloads'], ['Downloads', 'Téléchargements', 'Descargas']],
  [['descargas'], ['Descargas', 'Downloads', 'Téléchargements']],
];

/** The folder names tried for a name: its alias row, or the name alone. */
export function folderAliases(name: string): string[] {
  const key = foldForMatch(name).replace(/[^a-z0-9]/g, '');
  return ALIASES.find(([keys]) => keys.includes(key))?.[1] ?? [name];
}

const trimSeparators = (p: string) => p.replace(/[\\/]+$/, '');

// Whole words on the folded text: a match may not touch a letter or digit on either side.
const W = (pattern: string) => new RegExp(`(?<![\\p{L}\\p{N}])(?:${pattern})(?![\\p{L}\\p{N}])`, 'u');
const FOLDER_WORD = '([\\p{L}\\p{N}][\\p{L}\\p{N}._-]{1,59})';
const QU_Y_A_T_IL = "qu.y a[ -]t[ -]il";
const LISTING_LEAD = `il y a quoi|${QU_Y_A_T_IL}|liste|lister|montre|voir`;

const FOLDER_PATTERNS: RegExp[] = [
  new RegExp(`(?<![\\p{L}\\p{N}])dossier\\s+(?:(?:de\\s+)|(?:d'))?${FOLDER_WORD}`, 'u'),
  new RegExp(`(?<![\\p{L}\\p{N}])dans\\s+(?:(?:le|la)\\s+|l')?dossier\\s+(?:(?:de\\s+)|(?:d'))?${FOLDER_WORD}`, 'u'),
  new RegExp(`(?<![\\p{L}\\p{N}])(?:${LISTING_LEAD}).{0,40}?(?<![\\p{L}\\p{N}])(?:dans|sur)\\s+(?:(?:le|la|mon|ma|mes)\\s+|l')?${FOLDER_WORD}`, 'u'),
  new RegExp(`(?<![\\p{L}\\p{N}])(?:dans|sur)\\s+(?:(?:le|la|mon|ma)\\s+|l')?(bureau|desktop|documents|telechargements|downloads)(?![\\p{L}\\p{N}])`, 'u'),
  new RegExp(`(?<![\\p{L}\\p{N}])(?:folder|directory)\\s+${FOLDER_WORD}`, 'u'),
  new RegExp(`(?<![\\p{L}\\p{N}])(?:what's|what is|whats)\\s+in\\s+(?:my\\s+)?${FOLDER_WORD}`, 'u'),
];

// The characters that end a path's last segment (a period only where it ends a sentence).
const STOP = `\\s"'\`<>,;:!?`;
// A segment followed by a separator runs up to it, spaces and periods included, but neither
// starts nor ends with a space.
const INNER = `[^\\s\\\\/](?:[^\\\\/\\n]*[^\\s\\\\/])?`;
const LAST = `(?:[^\\\\/.${STOP}]|\\.+(?=[^\\\\/.${STOP}]))+`;
const SEP = `[\\\\/]`;
/** Segments after a path's start: any number of inner ones, then perhaps a last one. */
const SEGMENTS = `(?:${INNER}${SEP}+)*(?:${LAST})?`;

const DRIVE = new RegExp(`(?<![\\p{L}\\p{N}_])[A-Za-z]:${SEP}(?=[^\\s\\\\/.${STOP}])${SEGMENTS}`, 'u');
const NETWORK = new RegExp(`\\\\\\\\${SEGMENTS}`);
const UNDER_TOP = new RegExp(`\\/(?:Users|home|Volumes|mnt|media|opt|private\\/var|var\\/home)\\/+(?=[^\\s\\\\/.${STOP}])${SEGMENTS}`);
const HOME_NAME = new RegExp(`~[\\\\/](${LAST})`);

const segmentCount = (path: string) => path.split(/[\\/]/).filter((s) => s !== '').length;

export function extractFolderTarget(raw: string): FolderTarget | null {
  const text = raw.trim();
  if (text === '') return null;
  // A web address names no folder.
  const paths = withoutWebAddresses(text);
  // 1. A quoted path.
  const quoted = /(["'])((?:~\/|[A-Za-z]:[\\/]|\/|\\\\)[^"']*)\1/.exec(paths);
  if (quoted) {
    const path = trimSeparators(quoted[2]);
    if (path.startsWith('~/')) {
      const first = path.slice(2).split(/[\\/]/)[0];
      if (first) return { folderName: first };
    }
    return { pathPrefix: path };
  }
  // 2. "~/name".
  const home = HOME_NAME.exec(paths);
  if (home) return { folderName: home[1] };
  // 3. A drive path.
  const drive = DRIVE.exec(paths);
  if (drive) return { pathPrefix: trimSeparators(drive[0]) };
  // 4. A network path with at least two segments.
  const unc = NETWORK.exec(paths);
  if (unc && segmentCount(unc[0]) >= 2) return { pathPrefix: trimSeparators(unc[0]) };
  // 5. An absolute path under a known top folder, followed by one more segment at least.
  const abs = UNDER_TOP.exec(paths);
  if (abs) return { pathPrefix: trimSeparators(abs[0]) };
  // 6. Folder words in French or English.
  const folded = foldForMatch(paths);
  for (const re of FOLDER_PATTERNS) {
    const m = re.exec(folded);
    if (!m) continue;
    return { folderName: findTyped(paths, m[1]) ?? m[1] };
  }
  return null;
}

/** The word as written in the typed text, found again ignoring case. */
function findTyped(text: string, word: string): string | null {
  const at = text.toLowerCase().indexOf(word);
  return at >= 0 ? text.slice(at, at + word.length) : null;
}

const LISTING_PHRASES = W(`il y a quoi|${QU_Y_A_T_IL}|lister?|montre (?:les )?fichiers|voir (?:les )?fichiers|contenu du dossier|what(?:'s| is) in`);

export function shouldListFolder(text: string): boolean {
  return extractFolderTarget(text) !== null || LISTING_PHRASES.test(foldForMatch(text.trim()));
}

// "mes documents" asks about the files as much as "ce document" (a bare "les fichiers" asks
// for a listing).
const CONTENT_WORDS = W("resume|resumer|contenu|extraits?|ouvre|ouvrir|explique|analyse|pdfs?|fichier|documents?|cherche|recherche|trouve|retrouve|find|search|summari[sz]e");
const CONTENT_READ = /(?<![\p{L}\p{N}])(?:lis|lire) /u;
const GREETING = /^(?:bonjour|bonsoir|salut|hello|hey|merci|ok|daccord|d'accord|oui|non)(?![\p{L}\p{N}])/u;
const ACCESS_QUESTION = W("quels? dossier|acces a quel|as[ -]tu acces|tu as acces|which folders?");
const FILE_WORDS = W("fichier|documents?|pdfs?|chemins?|repertoires?|export|exports|desktop|bureau|mes fichiers|folders?|files?");
const IN_FOLDER = W("dans (?:(?:le|la|les|mon|ma|mes) )?(?:dossier|fichier|export)");
const CONTENT_OF = W("contenu d(?:u|e|es)");
const PROJECT_WORDS = W("rapport|contrat|note|brief|export|piece|pieces|joint");

const hasContentWord = (folded: string) => CONTENT_WORDS.test(folded) || CONTENT_READ.test(folded);

export function shouldSearchFiles(text: string, o: { projectHasFolders: boolean; hasIndexedSources: boolean }): boolean {
  const trimmed = text.trim();
  if (!o.projectHasFolders && !o.hasIndexedSources) return false;
  if (trimmed.length < 8) return false;
  const folded = foldForMatch(trimmed);
  const content = hasContentWord(folded);
  if (GREETING.test(folded) && trimmed.length < 40) return false;
  if (ACCESS_QUESTION.test(folded) && !content) return false;
  if (LISTING_PHRASES.test(folded) && extractFolderTarget(trimmed) !== null && !content) return false;
  if (content || FILE_WORDS.test(folded) || IN_FOLDER.test(folded) || CONTENT_OF.test(folded)) return true;
  return o.projectHasFolders && trimmed.length >= 40 && PROJECT_WORDS.test(folded);
}

// Words that carry no meaning of their own in a question about the files: French and English
// stop words, and the words that only ask for a lookup ("cherche", "mes documents", "say").
const LOOKUP_STOP_WORDS = new Set(`
  a au aux avec c ce ceci cela ces cet cette chez d dans de des du elle elles en entre est et etre eu il ils
  j je l la le les leur leurs lui m ma mais me mes moi mon n ne ni nos notre nous on ont ou par pas pour qu
  que quel quelle quelles quels qui quoi s sa sans se ses son sont sur t ta te tes toi ton tu un une vos
  votre vous y ai as avez avons avoir fait faire sais savoir peux peut pouvez veux voudrais dit dis disent
  dire parle parlent parler contient contiennent concernant propos sujet quelque quelques tout tous toutes
  donne donner montre montrer cherche chercher recherche rechercher trouve trouver retrouve retrouver lis lire
  ouvre ouvrir resume resumer explique expliquer analyse analyser document documents fichier fichiers dossier
  dossiers pdf pdfs information informations
  about an and any are at be by can could did do does for from have how i in is it its me my of on or our
  please say says said show tell that the their them there these they this those to us was we what when where
  which who why will with would you your find search look read open summarize summarise explain file files
  folder folders
`.split(/\s+/).filter((w) => w !== ''));

/** The words of a question that carry its meaning, as typed, each once: what a lookup looks for. */
export function lookupWords(text: string): string[] {
  const out: string[] = [];
  for (const word of text.match(/[\p{L}\p{N}_]+/gu) ?? []) {
    const folded = foldForMatch(word);
    if (folded.length < 2 || LOOKUP_STOP_WORDS.has(folded)) continue;
    if (!out.some((w) => foldForMatch(w) === folded)) out.push(word);
  }
  return out;
}

const WEB_ASKED = W("cherche(?:r| sur)?|recherche|google|duckduckgo|sur (?:le )?web|sur internet|infos? (?:en )?ligne");
const WEB_REFUSED_START = /^(?:explique|resume|traduis|corrige|reformule|reecris|redige|ecris|continue|complete|debug|debogue|analyse (?:ce|le|la|cet|cette)(?![\p{L}\p{N}]))/u;
const WEB_REFUSED = W("poeme|histoire|fiction|roleplay|jeu de role|code suivant|ce (?:texte|fichier|document|code|extrait)");
const FRESH = [
  'actualit', 'aujourd', 'cette semaine', 'ce mois', 'cette annee', 'en ce moment', 'a jour', 'maintenant', 'dernier',
  'derniere', 'nouveaut', 'nouvelle version', 'vient de sortir', 'qui a gagne', 'score du', 'resultat du match', 'meteo',
  'temperature a', 'cours de', 'prix du', 'prix de', 'cotation', 'bourse', 'election', 'annonce officielle',
  'communique de presse', 'breaking', 'live',
];
const YEAR = W('20(?:2[4-9]|3\\d)');
const WHO_IS = /qui est (?:le|la) (?:president|premier ministre|ceo|pdg)/;
const WHAT_IS = /quel est le (?:cours|prix|taux)/;

// The same triggers for what English users type, word for word where English allows. Words that
// are common outside a question about the present ("now") are left out, and "search" asks for
// the web only as the message's first word or with the web named.
const W_START = (pattern: string) => new RegExp(`^(?:${pattern})(?![\\p{L}\\p{N}])`, 'u');
const WEB_ASKED_EN = W('search (?:the )?(?:web|internet)|search online|web search|look up|on the (?:web|internet)');
const WEB_ASKED_EN_START = W_START('search|look up|google');
const WEB_REFUSED_START_EN = W_START(
  'explain|summari[sz]e|translate|correct|rephrase|rewrite|write|continue|complete|debug|analy[sz]e (?:this|the)',
);
const WEB_REFUSED_EN = W("poem|story|fiction|role ?play|following code|this (?:text|file|document|code|excerpt)");
const FRESH_EN = W([
  'news', 'today', 'this week', 'this month', 'this year', 'right now', 'up to date', 'up-to-date', 'latest',
  'new version', 'just released', 'just came out', 'who won', 'score of', 'match result', 'weather', 'temperature in',
  'price of', 'stock price', 'exchange rate', 'stock market', 'elections?', 'official announcement', 'press release',
].join('|'));
const WHO_IS_EN = /who is the (?:president|prime minister|ceo)/;
const WHAT_IS_EN = /what(?:'s| is) the (?:price|rate)/;

export function shouldSearchWeb(text: string): boolean {
  const trimmed = text.trim();
  if (trimmed.length < 12) return false;
  const f = foldForMatch(trimmed);
  if (WEB_ASKED.test(f)) return true;
  if (WEB_ASKED_EN.test(f) || WEB_ASKED_EN_START.test(f)) return true;
  if (WEB_REFUSED_START.test(f) || WEB_REFUSED.test(f)) return false;
  if (WEB_REFUSED_START_EN.test(f) || WEB_REFUSED_EN.test(f)) return false;
  if (FRESH.some((w) => f.includes(w)) || YEAR.test(f) || WHO_IS.test(f) || WHAT_IS.test(f)) return true;
  return FRESH_EN.test(f) || WHO_IS_EN.test(f) || WHAT_IS_EN.test(f);
}

const sameHit = (a: SourceHit, b: SourceHit) => a.kind === b.kind && a.id === b.id;

export function mergeSourceHits(first: readonly SourceHit[], second: readonly SourceHit[], limit = MAX_HITS): SourceHit[] {
  const out: SourceHit[] = [];
  for (const h of [...first, ...second]) {
    if (out.length >= limit) break;
    if (!out.some((o) => sameHit(o, h))) out.push(h);
  }
  return out;
}

export function listingHits(page: IndexedFilePage): SourceHit[] {
  const where = page.label || 'ce dossier';
  return page.files.slice(0, MAX_HITS).map((f) => ({
    kind: 'file', id: f.id, conversation_id: null, project_id: null, title: f.name, snippet: `Fichier indexé dans ${where}`, path: f.path,
  }));
}

export function listingNote(page: IndexedFilePage): string {
  if (page.files.length === 0) {
    return page.label
      ? `Aucun fichier indexé trouvé pour « ${page.label} » dans les dossiers autorisés. Vérifiez le chemin ou le nom du sous-dossier (ex. Desktop / Bureau).`
      : '';
  }
  const lines = page.files.map((f, i) => `${i + 1}. ${f.name} (${f.path})`).join('\n');
  const rest = page.total - page.files.length;
  return (
    `Fichiers indexés dans « ${page.label} » (${page.total}) :\n` +
    lines +
    (rest > 0 ? `\n… et ${rest} autre(s) fichier(s) indexé(s).` : '') +
    '\n\nProposez ces fichiers à l’utilisateur. Pour le contenu détaillé, basez-vous sur les extraits fournis s’il y en a ; n’inventez pas le contenu absent des extraits.'
  );
}

export function localFactsBlock(hits: readonly SourceHit[], lang: string): string {
  if (hits.length === 0) return '';
  const items = hits.map((h, i) => {
    const label =
      h.kind === 'file'
        ? translate(lang, 'app.localSourceFilePrefix', { title: h.title, path: h.path ? ` (${h.path})` : '' })
        : h.title;
    return `${i + 1}. ${label}\n${h.snippet}`;
  });
  return (
    'Faits à utiliser obligatoirement pour répondre (extraits de mon historique et de mes fichiers locaux) :\n' +
    items.join('\n\n') +
    '\n\nRépondez en vous basant sur ces faits. Si la question porte dessus, citez-les clairement.'
  );
}

export function webSourcesBlock(hits: readonly WebHit[]): string {
  if (hits.length === 0) return '';
  const items = hits.map((h, i) => `${i + 1}. ${h.title}\n   ${h.url}\n   ${h.snippet}`).join('\n');
  return (
    'Sources web (prioritaires pour cette réponse) :\n' +
    items +
    '\n\nConsigne : basez votre réponse sur ces extraits en premier. Donnez les chiffres / faits trouvés clairement, sans détour. Si c’est approximatif ou daté, dites-le en une phrase. Citez 1–2 URL utiles en texte brut (https://…), sans parenthèses autour. N’inventez pas de données absentes des sources.'
  );
}

export function webSearchNotice(active: boolean): string {
  return active
    ? 'Recherche web : ACTIVÉE pour ce message. Vous pouvez recevoir des sources web injectées. Si on vous demande l’accès internet / web, répondez oui (recherche ponctuelle). Ignorez tout message précédent qui dit le contraire.'
    : 'Recherche web : DÉSACTIVÉE pour ce message. Aucun accès internet. Si on vous demande l’accès internet / web, répondez non pour ce message. Ignorez tout message précédent qui dit le contraire. Ne proposez pas de chercher en ligne.';
}

/** Appends a piece after a blank line, or makes it the whole text when the text is empty. */
export const appendBlock = (text: string, piece: string): string => (piece === '' ? text : text === '' ? piece : `${text}\n\n${piece}`);
