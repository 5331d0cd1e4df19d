// Light clean-up of a reply before it is rendered, and the French typographic spacing, which
// runs on rendered text only (never on code, links or addresses).

import { lineKinds } from './fences';

const BLANK = /^\s*$/;
const MARGIN = /^[ \t]*/;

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
  const indent = Math.min(...outside.map((l) => MARGIN.exec(l)![0].length));
  const moved = lines.map((l, i) => {
    if (kinds[i] === 'code') return l.slice(Math.min(indent, MARGIN.exec(l)![0].length));
    return BLANK.test(l) ? l : l.slice(indent);
  });
  return moved.join('\n').replace(/^\n+/, '');
}

const RULE_LINE = /^[ \t]*(?:-{3,}|\*{3,}|_{3,})[ \t]*$/;

/**
 * The clean-up of a reply's lines before it is parsed: line ends, the indentation of a reply
 * written wholly indented, and, while it streams, a rule still being typed on its last line. Its
 * prose is changed only on the parsed text (markdownText.ts), never here.
 */
export function prepareReplyText(text: string, streaming: boolean): string {
  let out = dedent(text.includes('\r\n') ? text.replace(/\r\n/g, '\n') : text);
  if (streaming) {
    // A rule still being typed on the last line is not drawn yet; a line of code is.
    const start = out.lastIndexOf('\n') + 1;
    if (RULE_LINE.test(out.slice(start)) && lineKinds(out.split('\n')).at(-1) === 'text') out = out.slice(0, start);
  }
  return out;
}

const AFTER_PUNCT = /[A-Za-z\u00c0-\u00ff«"']/;
const AFTER_PERIOD = /[A-Z\u00c0-\u0178«]/;
const SPACE = /\s/u;
const DIGIT = /[0-9]/;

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
    // A time or a ratio ("10:30", "16:9") keeps its colon tight.
    const betweenDigits = DIGIT.test(prev) && DIGIT.test(next);
    if ((c === '!' || c === '?' || c === ';') && precededByText) out += ' ';
    else if (c === ':' && precededByText && next !== '/' && !betweenDigits) out += ' ';
    out += c;
    if ((c === '!' || c === '?' || c === ';' || c === ':' || c === ',') && AFTER_PUNCT.test(next)) out += ' ';
    else if (c === '.' && AFTER_PERIOD.test(next)) out += ' ';
    prev = out[out.length - 1];
  }
  return out;
}
