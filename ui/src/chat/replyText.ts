// Light clean-up of a reply before it is rendered, and the French typographic spacing, which
// runs on rendered text only (never on code, links or addresses).

const FENCE = /```[\s\S]*?(?:```|$)/g;

/** Applies `f` to the parts of `text` outside fenced code blocks. */
function outsideFences(text: string, f: (piece: string) => string): string {
  if (!text.includes('```')) return f(text);
  let out = '';
  let last = 0;
  for (const m of text.matchAll(FENCE)) {
    out += f(text.slice(last, m.index)) + m[0];
    last = m.index + m[0].length;
  }
  return out + f(text.slice(last));
}

// A line with text that starts at its margin: its presence leaves the piece as it is. Searched
// first because it settles nearly every reply at its first line, without splitting the text.
const AT_MARGIN = /^(?![ \t])[^\n]*\S/m;

function dedent(piece: string): string {
  if (AT_MARGIN.test(piece)) return piece;
  const lines = piece.split('\n');
  const filled = lines.filter((l) => l.trim() !== '');
  if (filled.length === 0 || !filled.every((l) => /^[ \t]/.test(l))) return piece;
  const indent = Math.min(...filled.map((l) => /^[ \t]*/.exec(l)![0].length));
  return lines.map((l) => (l.trim() === '' ? l : l.slice(indent))).join('\n').replace(/^\n+/, '');
}

// Not the destination of a link or an image, which follows its "]" directly.
const URL_IN_PARENS = /(?<!\])\(\s*(https?:\/\/[^\s()]+)\s*\)/g;
const RULE_LINE = /^[ \t]*(?:-{3,}|\*{3,}|_{3,})[ \t]*$/;

// Each pass first looks for the one character sequence it needs, so that a streaming reply,
// prepared again at every token, costs a few plain searches rather than a dozen regular
// expressions over its whole length.
function cleanPiece(piece: string): string {
  const out = dedent(piece);
  if (!out.includes('://')) return out;
  return out.replace(/(https?)\u202f(?=:\/\/)/g, '$1').replace(URL_IN_PARENS, '$1');
}

export function prepareReplyText(text: string, streaming: boolean): string {
  let out = outsideFences(text.includes('\r\n') ? text.replace(/\r\n/g, '\n') : text, cleanPiece);
  if (streaming) {
    // A rule still being typed on the last line is not drawn yet.
    const start = out.lastIndexOf('\n') + 1;
    if (RULE_LINE.test(out.slice(start))) out = out.slice(0, start);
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
