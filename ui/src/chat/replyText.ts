// Light clean-up of a reply before it is rendered, and the French typographic spacing, which
// runs on rendered text only (never on code, links or addresses).

import { lineKinds } from './fences';

const BLANK = /^\s*$/;
const MARGIN = /^[ \t]*/;

/** The width of a line's leading white space, a tab reaching the next multiple of 4 columns. */
function marginWidth(line: string): number {
  let col = 0;
  for (const c of MARGIN.exec(line)![0]) col = c === '\t' ? col + 4 - (col % 4) : col + 1;
  return col;
}

/** The line without its first `width` columns of leading white space; a tab cut in two leaves spaces. */
function removeColumns(line: string, width: number): string {
  let col = 0;
  for (let i = 0; i < line.length; i++) {
    if (col >= width || (line[i] !== ' ' && line[i] !== '\t')) return line.slice(i);
    const next = line[i] === '\t' ? col + 4 - (col % 4) : col + 1;
    if (next > width) return ' '.repeat(next - width) + line.slice(i + 1);
    col = next;
  }
  return '';
}

/**
 * A reply whose every line of text starts with white space loses the smallest indentation, so
 * that it does not read as code. Lines inside fenced code lose at most as much of their own
 * white space: the code reads as before, its fence moved to the margin with the rest.
 */
function dedent(text: string): string {
  // The first line with text starts at its margin in nearly every reply: then nothing moves.
  const first = /^(?:\s*\n)?([^\n]*)/.exec(text)![1];
  if (!/^[ \t]/.test(first) && first.trim() !== '') return text;
  const lines = text.split('\n');
  const kinds = lineKinds(lines);
  const outside = lines.filter((l, i) => kinds[i] !== 'code' && !BLANK.test(l));
  if (outside.length === 0 || !outside.every((l) => /^[ \t]/.test(l))) return text;
  const indent = Math.min(...outside.map(marginWidth));
  const moved = lines.map((l, i) => (kinds[i] !== 'code' && BLANK.test(l) ? l : removeColumns(l, indent)));
  return moved.join('\n').replace(/^\n+/, '');
}

// The quote markers and indentation a line's own text stands after.
const QUOTES = /^(?:[ \t]*>)*[ \t]*/;
// The same with list markers, which a heading may follow.
const CONTAINERS = /^(?:[ \t]*(?:>|[-*+][ \t]|\d{1,9}[.)][ \t]))*[ \t]*/;
// A last line that may still be a rule, a list item or an underline turning the line above into
// a heading, in whatever container it stands.
const PENDING_MARKS = /^(?:-+|=+|\*{3,}|_{3,})[ \t]*$/;
// Hashes alone may still be a word ("#5", "#tag") or a heading of another level.
const PENDING_HASHES = /^#{1,6}$/;

/** Whether the last line is marks whose meaning the next token decides. */
function pendingLine(line: string): boolean {
  return PENDING_MARKS.test(line.slice(QUOTES.exec(line)![0].length)) || PENDING_HASHES.test(line.slice(CONTAINERS.exec(line)![0].length));
}

/**
 * The clean-up of a reply's lines before it is parsed: line ends, the indentation of a reply
 * written wholly indented, and, while it streams, a last line whose marks the next token gives a
 * meaning (a rule, a list item, a heading or its underline). Its prose is changed only on the
 * parsed text (markdownTypography.ts).
 */
export function prepareReplyText(text: string, streaming: boolean): string {
  let out = dedent(text.includes('\r\n') ? text.replace(/\r\n/g, '\n') : text);
  if (streaming) {
    // Not drawn until the next token tells what it is; a line of code is drawn.
    const start = out.lastIndexOf('\n') + 1;
    if (pendingLine(out.slice(start)) && lineKinds(out.split('\n')).at(-1) === 'text') out = out.slice(0, start);
  }
  return out;
}

const AFTER_PUNCT = /[A-Za-z\u00c0-\u00ff«"']/;
const AFTER_PERIOD = /[A-Z\u00c0-\u0178«]/;
const SPACE = /\s/u;
const DIGIT = /[0-9]/;
const LETTER = /\p{L}/u;

/**
 * French spacing of one run of rendered text. `before` and `after` are the characters rendered
 * just before and after the run in its line (or ""), so that the spacing owed across an emphasis,
 * code or link boundary is written at the run's ends.
 */
export function frenchTypography(text: string, before = '', after = ''): string {
  let out = '';
  let prev = before;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    const next = i + 1 < text.length ? text[i + 1] : after;
    const precededByText = prev !== '' && !SPACE.test(prev);
    // Paths, ports, times, ratios and scopes keep their colon tight: "C:\", "://", "host:8080",
    // "10:30", "std::vector".
    const tightColon = c === ':' && (next === '/' || next === '\\' || next === ':' || prev === ':' || DIGIT.test(next));
    // A dot inside a word is a name ("ASP.NET", "System.IO", "notes.txt"), not a sentence end.
    const namingDot = c === '.' && LETTER.test(prev) && LETTER.test(next);
    if ((c === '!' || c === '?' || c === ';') && precededByText) out += ' ';
    else if (c === ':' && precededByText && !tightColon) out += ' ';
    out += c;
    if ((c === '!' || c === '?' || c === ';' || (c === ':' && !tightColon) || c === ',') && AFTER_PUNCT.test(next)) out += ' ';
    else if (c === '.' && !namingDot && AFTER_PERIOD.test(next)) out += ' ';
    prev = out[out.length - 1];
  }
  return out;
}
