// Splitting a reply into independent Markdown blocks, so that a streaming reply re-renders only
// its last block. A split is made at a blank line outside fenced code and outside the HTML blocks
// that only their end marker closes (script, style, pre, textarea, comments, declarations), unless
// the next line is indented (it continues a list item) or is an item continuing the block's list
// (drawn apart, a loose list would become several lists and be numbered anew). A reply with
// footnotes or link definitions stays whole (they refer across blocks).

import { createFenceReader } from './fences';

// A definition's label may hold escaped brackets; it may stand in a block quote or a list item.
const REFERENCES = /^(?:[ \t>]|[-*+][ \t]|\d{1,9}[.)][ \t])*\[(?:[^\\\]]|\\.)+\]:/m;
const CONTINUES = /^\s/;
const LIST_ITEM = /^(?:([-*+])|\d{1,9}([.)]))(?:[ \t]|$)/;

/** The marker of a bullet at the margin, the delimiter of a numbered item there, or null. */
function itemKind(line: string): string | null {
  const m = LIST_ITEM.exec(line);
  return m ? (m[1] ?? m[2]) : null;
}

/**
 * Whether a blank line ends a block before `next`. `list` is the kind of the block's last item at
 * the margin: an item of that same list stays in its block.
 */
function splitsBefore(next: string, list: string | null): boolean {
  if (next.trim() === '' || CONTINUES.test(next)) return false;
  const kind = itemKind(next);
  return kind === null || kind !== list;
}

// The HTML blocks that a blank line does not end, each with the end marker that does.
const HTML_BLOCKS: Array<[RegExp, RegExp]> = [
  [/^ {0,3}<(?:script|pre|style|textarea)(?:[ \t>]|$)/i, /<\/(?:script|pre|style|textarea)>/i],
  [/^ {0,3}<!--/, /-->/],
  [/^ {0,3}<\?/, /\?>/],
  [/^ {0,3}<![A-Za-z]/, />/],
  [/^ {0,3}<!\[CDATA\[/, /\]\]>/],
];

/** The end marker of the HTML block that `line` opens and does not close, or null. */
function htmlBlockEnd(line: string): RegExp | null {
  for (const [start, end] of HTML_BLOCKS) {
    const m = start.exec(line);
    if (m) return end.test(line.slice(m[0].length)) ? null : end;
  }
  return null;
}

interface Scan {
  blocks: string[];
  /** The kind of the last item at the margin in the block before the last one (see `itemKind`). */
  list: string | null;
}

function scan(text: string): Scan {
  const lines = text.split('\n');
  const read = createFenceReader();
  const blocks: string[] = [];
  let current: string[] = [];
  let filled = false;
  let list: string | null = null;
  let closedList: string | null = null;
  let html: RegExp | null = null; // the end marker of the open HTML block
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    current.push(line);
    if (html) {
      if (html.test(line)) html = null;
      continue;
    }
    const kind = read(line);
    if (kind !== 'text') {
      filled = true;
      continue;
    }
    html = htmlBlockEnd(line);
    if (line.trim() !== '') filled = true;
    list = itemKind(line) ?? list;
    const next = lines[i + 1];
    if (filled && line.trim() === '' && next !== undefined && splitsBefore(next, list)) {
      blocks.push(current.join('\n'));
      closedList = list;
      current = [];
      filled = false;
      list = null;
    }
  }
  blocks.push(current.join('\n'));
  return { blocks, list: closedList };
}

const split = (text: string): Scan => (REFERENCES.test(text) ? { blocks: [text], list: null } : scan(text));

export const splitBlocks = (text: string): string[] => split(text).blocks;

function firstLine(text: string): string {
  const end = text.indexOf('\n');
  return end < 0 ? text : text.slice(0, end);
}

export interface SplitText {
  /** The blocks that later text can no longer change; the same array until one more closes. */
  closed: readonly string[];
  /** The last block, still open to what comes next ("" for an empty text). */
  open: string;
}

/**
 * A splitter for a text that grows at its end, as a streaming reply does: the blocks already
 * closed are kept and only the text after them is split again, so the work per call does not
 * grow with the text. The result equals `splitBlocks` of the same text at every call.
 */
export function createBlockSplitter(): (text: string) => SplitText {
  let closed: string[] = [];
  let prefix = ''; // the closed blocks, each followed by its line break
  let list: string | null = null; // the kind of the last closed block's last item at the margin
  return (text) => {
    // The closed blocks stand while the text still starts with them and the line after them
    // still opens a block.
    const rest = text.slice(prefix.length);
    const kept = text.startsWith(prefix) && (prefix === '' || splitsBefore(firstLine(rest), list));
    if (!kept || REFERENCES.test(rest)) {
      closed = [];
      prefix = '';
    }
    const { blocks, list: before } = split(text.slice(prefix.length));
    if (blocks.length > 1) {
      const more = blocks.slice(0, -1);
      closed = [...closed, ...more];
      prefix += more.join('\n') + '\n';
      list = before;
    }
    return { closed, open: blocks[blocks.length - 1] };
  };
}
