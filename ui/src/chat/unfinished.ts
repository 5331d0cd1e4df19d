// Whether a reply looks unfinished: the engine's own test (its `looks_incomplete`), read the same
// way here so that the page never continues a reply the engine called finished, nor the reverse.
// White space is Unicode White_Space; a letter or digit is Alphabetic or a Numeric category.
import { endsInOpenFence } from './fences';

const WHITE = /\p{White_Space}/u;
const ALNUM = /^[\p{Alphabetic}\p{N}]$/u;

// White_Space holds no character outside the Basic Multilingual Plane: one code unit at a time.
const isWhite = (s: string, i: number) => WHITE.test(s[i]);
function trimStart(s: string): string {
  let i = 0;
  while (i < s.length && isWhite(s, i)) i++;
  return s.slice(i);
}
function trimEnd(s: string): string {
  let i = s.length;
  while (i > 0 && isWhite(s, i - 1)) i--;
  return s.slice(0, i);
}
const trim = (s: string) => trimEnd(trimStart(s));
const isLow = (c: number) => c >= 0xdc00 && c <= 0xdfff;
const isHigh = (c: number) => c >= 0xd800 && c <= 0xdbff;
/** The last character (code point) of `s`, or "". */
const lastChar = (s: string) => (s.length > 1 && isLow(s.charCodeAt(s.length - 1)) && isHigh(s.charCodeAt(s.length - 2)) ? s.slice(-2) : s.slice(-1));
const isAlnum = (c: string) => ALNUM.test(c);
// What ends a sentence or closes something in any script: sentence-final punctuation ("." "。"
// "！"), closing brackets and quotation marks ("」" "»" "”"), and symbols ("™" "€" "≥"). Not the
// apostrophe U+2019, which ends an elided word ("l’") far more often than a quote, nor the
// ASCII operators, which wait for what follows them.
const isClosingPunctuation = (c: string) => c !== '\u2019' && /^[\p{Sentence_Terminal}\p{Pf}\p{Pe}]$/u.test(c);
const isSymbol = (c: string) => /^[\p{So}\p{Sc}]$/u.test(c) || (/^\p{Sm}$/u.test(c) && c > '\x7f');
/** An item that reads as closed by its last character, whatever its length. */
const endsItem = (last: string) => '!").:?]\u201d\u2026'.includes(last) || isClosingPunctuation(last);
/** A sentence that reads as closed by its last character. */
const endsClosed = (last: string) => endsItem(last) || isSymbol(last);
const count = (s: string, needle: string) => s.split(needle).length - 1;

/** The text after the last line feed; for a text ending with one, the line it ends. */
function lastLine(text: string): string {
  const body = text.endsWith('\n') ? text.slice(0, -1) : text;
  const line = body.slice(body.lastIndexOf('\n') + 1);
  return text.endsWith('\n') && line.endsWith('\r') ? line.slice(0, -1) : line;
}

/** The last line, read inside its block quotes ("> - Un" reads as "- Un"), and whether it was quoted. */
function lastBlockLine(text: string): { line: string; quoted: boolean } {
  let line = trimEnd(lastLine(text));
  let quoted = false;
  for (let s = trimStart(line); s.startsWith('>'); s = trimStart(line)) {
    quoted = true;
    line = s.slice(1);
  }
  return { line: quoted ? trimStart(line) : line, quoted };
}

function lastWord(text: string): string {
  const t = trimEnd(text);
  let start = t.length;
  while (start > 0 && !isWhite(t, start - 1)) start--;
  return t.slice(start);
}

const isBulletLine = (line: string) => /^[-*+](?: |$)/.test(trimStart(line));

/** The number and delimiter of a numbered line ("12." or "3)"), within 32 bits. */
function listNumber(line: string): { number: number; delimiter: string } | null {
  const m = /^(\d+)([.)])/.exec(trimStart(line));
  if (!m) return null;
  const number = Number(m[1]);
  return number > 0xffffffff ? null : { number, delimiter: m[2] };
}

/** Only a marker: "-", "*", "+", or a plain decimal number and its delimiter ("3.", "2)"). */
function isBareListMarker(line: string): boolean {
  const t = trim(line);
  if (t === '-' || t === '*' || t === '+') return true;
  const n = listNumber(t);
  return n !== null && t === `${n.number}${n.delimiter}`;
}

const isTableRow = (line: string) => {
  const t = trim(line);
  return t.length >= 2 && t.startsWith('|') && t.endsWith('|');
};

// Bold or italic left open on a line: an odd count of "*".
const emphasisOpen = (line: string) => count(line, '*') % 2 === 1;

const CONNECTORS = new Set([
  'a', 'et', 'ou', 'de', 'du', 'le', 'la', 'un', 'à', 'au', 'en', 'or', 'an', 'of', 'to', 'in', 'on', 'des', 'les',
  'une', 'aux', 'sur', 'par', 'and', 'the', 'for', 'avec', 'sans', 'pour', 'sous', 'with',
]);

/** Ends on an elided article, ",", "-", "/" or a short connecting word ("de", "and", "avec"). */
function endsWithConnector(text: string): boolean {
  const t = trimEnd(text).toLowerCase();
  if (t === '') return false;
  if ([" d'", " l'", ' d’', ' l’'].some((tail) => t.endsWith(tail))) return true;
  if (/[,\-/]$/.test(t)) return true;
  const word = lastWord(t);
  return word !== '' && CONNECTORS.has(word);
}

/** The last word is a web address or a domain name ("exemple.com", "https://x.org/a"). */
function endsLikeUrlOrDomain(text: string): boolean {
  const word = lastWord(text).replace(/["'),;>\]\u201d\u00bb]+$/u, '').replace(/[A-Z]/g, (c) => c.toLowerCase());
  if (/^(?:https?:\/\/|www\.)/.test(word)) return true;
  return /^[a-z0-9.-]+\.[a-z]{2,6}$/.test(word);
}

/**
 * A list line without its marker: after "- ", "* " or "+ ", or after a plain decimal number, its
 * delimiter and the blanks that follow. Other lines come back unchanged.
 */
function listItemText(line: string): string {
  const item = trimStart(line);
  if (/^[-*+] /.test(item)) return item.slice(2);
  const n = listNumber(item);
  const plain = n ? `${n.number}${n.delimiter}` : '';
  return n && item.startsWith(plain) ? item.slice(plain.length).replace(/^[ \t]+/, '') : line;
}

// A currency sign ("12 €"), a percentage, a unit sign or another symbol ends an amount or a
// name: "- Total : 12 €", "- Marque Quorel™".
const endsWithSign = (item: string) => /[%\u2030\u2031\u00b0]$/u.test(item) || isSymbol(lastChar(item));

// Bold, code or strike-through left open on the item: "- Le total est **42".
const inlineMarkOpen = (item: string) => ['**', '`', '~~'].some((mark) => count(item, mark) % 2 === 1);

/** An autolink at the end: "<https://exemple.fr>", "<contact@exemple.fr>". */
const endsWithAutolink = (item: string) => /<[^\s<>]*[:@][^\s<>]*>$/u.test(item);

// Closed emphasis or code at the end: "**42**", "_frais_", "`make`". A run of the mark after
// some text, with the mark's count on the item even, so the run closes what an earlier one
// opened.
function endsWithClosedMark(item: string, mark: string): boolean {
  let run = 0;
  while (run < item.length && item[item.length - 1 - run] === mark) run++;
  if (run === 0 || run === item.length || WHITE.test(lastChar(item.slice(0, item.length - run)))) return false;
  return count(item, mark) % 2 === 0;
}

/** A list line that reads as finished. */
function listItemLooksComplete(line: string): boolean {
  const t = trimEnd(line);
  if (t === '' || isBareListMarker(t)) return false;
  const last = lastChar(t);
  if (endsItem(last)) return true;
  const item = trim(listItemText(t));
  const visible = Array.from(item).filter((c) => !WHITE.test(c)).length;
  if (visible < 3 || endsWithConnector(item) || inlineMarkOpen(item)) return false;
  return isAlnum(last) || endsWithSign(item) || endsWithAutolink(item) || ['*', '_', '`', '~'].some((mark) => endsWithClosedMark(item, mark));
}

/** The strict test, for a reply the model ended on its own. */
function looksHardUnfinished(text: string): boolean {
  const t = trim(text);
  if (t === '') return false;
  if (t.endsWith('...') || t.endsWith('…')) return true;
  // Fences are read on the lines as written: leading blanks make indented code, not a fence.
  if (endsInOpenFence(trimEnd(text))) return true;
  const { line } = lastBlockLine(t);
  // Closed bold ("**42**") also ends with "**": open only with an odd count on the line.
  if (t.endsWith('**') && count(line, '**') % 2 === 1) return true;
  const last = t[t.length - 1];
  if ('#(:[{'.includes(last)) return true;
  // A finished table row ends with "|" too.
  if (last === '|' && !isTableRow(line)) return true;
  if (isBareListMarker(line)) return true;
  if (isBulletLine(line) || listNumber(line)) return !listItemLooksComplete(line);
  return false;
}

export function looksUnfinished(raw: string): boolean {
  const t = trim(raw);
  if (t === '') return false;
  if (looksHardUnfinished(raw)) return true;
  const { line, quoted } = lastBlockLine(t);
  // A list item or a quoted line is read as the strict test reads it: "- Version 1.5" and
  // "> — Victor Hugo" are finished.
  if (quoted || isBulletLine(line) || listNumber(line)) return false;
  if (endsLikeUrlOrDomain(t)) return false;
  const last = lastChar(t);
  if (last === "'" || endsClosed(last)) return false;
  if (endsWithConnector(line)) return true;
  // "**Bon appétit !**" ends with closed bold: finished. A "* " bullet is no emphasis mark.
  return isAlnum(last) || (last === '*' && emphasisOpen(listItemText(line)));
}

export const needsContinuation = (text: string, truncated: boolean): boolean => truncated || looksUnfinished(text);

export function stripTrailingEllipsis(text: string): string {
  let out = text.trimEnd();
  for (;;) {
    if (out.endsWith('…')) out = out.slice(0, -1).trimEnd();
    else if (out.endsWith('...')) out = out.slice(0, -3).trimEnd();
    else return out;
  }
}
