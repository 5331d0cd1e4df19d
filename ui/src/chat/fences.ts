// Fenced code blocks as CommonMark reads them, for the passes that work on a reply's lines
// before the Markdown parser and for the unfinished-reply test. A fence is a line of at least
// three backticks or three tildes, indented at most three columns within its container (a
// block quote, a list item); a backtick fence's info string holds no backtick. The block ends
// at a line of the same character, at least as long, with nothing after it but blanks, at the
// end of its container, or at the end of the text. The engine reads fences the same way.

export interface Fence {
  mark: '`' | '~';
  length: number;
  /** Columns of indentation before the fence, within its container. */
  indent: number;
}

/** What a line is to the fences: a fence line, a line of code between fences, or other text. */
export type LineKind = 'fence' | 'code' | 'text';

const OPENING = /^(`{3,}|~{3,})(.*)$/;
const CLOSING = /^(`{3,}|~{3,})[ \t]*$/;
const LIST_MARKER = /^(?:[-*+]|\d{1,9}[.)])(?=[ \t]|$)/;

/** The columns of leading blanks (a tab reaches the next multiple of 4) and the rest of the line. */
function indentation(line: string): { columns: number; rest: string } {
  let columns = 0;
  let i = 0;
  for (; i < line.length && (line[i] === ' ' || line[i] === '\t'); i++) columns = line[i] === '\t' ? columns + 4 - (columns % 4) : columns + 1;
  return { columns, rest: line.slice(i) };
}

/** A fence opened by `text` (the line without its indentation), or null. */
function fenceOf(text: string, indent: number): Fence | null {
  const m = OPENING.exec(text);
  if (!m) return null;
  const mark = m[1][0] as Fence['mark'];
  if (mark === '`' && m[2].includes('`')) return null;
  return { mark, length: m[1].length, indent };
}

/** The line without the block-quote markers of its first `max` levels, and how many there were. */
function unquote(line: string, max = Infinity): { depth: number; rest: string } {
  let depth = 0;
  let rest = line;
  while (depth < max) {
    const m = /^ {0,3}>[ ]?/.exec(rest);
    if (!m) break;
    rest = rest.slice(m[0].length);
    depth++;
  }
  return { depth, rest };
}

/** A fence line standing alone (at most three columns in): the fence it opens, or null. */
export function openingFence(line: string): Fence | null {
  const { columns, rest } = indentation(line);
  return columns <= 3 ? fenceOf(rest, columns) : null;
}

/** Whether `line` (within the fence's container) closes the fence. */
export function closesFence(line: string, fence: Fence): boolean {
  const { columns, rest } = indentation(line);
  const m = CLOSING.exec(rest);
  return columns <= 3 && m !== null && m[1][0] === fence.mark && m[1].length >= fence.length;
}

interface OpenBlock {
  fence: Fence;
  /** Block-quote levels and list-item column the block stands in. */
  depth: number;
  base: number;
}

/** Reads lines in order: `read` tells what each line is, `inCode` whether a block is open after it. */
export class FenceReader {
  private open: OpenBlock | null = null;
  // Content column of the list item that later lines may belong to, within the quote levels.
  private itemColumn: number | null = null;

  get inCode(): boolean {
    return this.open !== null;
  }

  read(line: string): LineKind {
    const open = this.open;
    if (!open) return this.outside(line);
    const { depth, rest } = unquote(line, open.depth);
    const { columns, rest: text } = indentation(rest);
    // The quote or the list item that held the block has ended: so has the block.
    if (depth < open.depth || (text !== '' && columns < open.base)) {
      this.open = null;
      return this.outside(line);
    }
    if (text !== '' && closesFence(' '.repeat(columns - open.base) + text, open.fence)) {
      this.open = null;
      return 'fence';
    }
    return 'code';
  }

  private outside(line: string): LineKind {
    const { depth, rest } = unquote(line);
    const { columns, rest: text } = indentation(rest);
    if (text === '') return 'text';
    if (this.itemColumn !== null && columns < this.itemColumn) this.itemColumn = null;
    const base = this.itemColumn ?? 0;
    const marker = columns - base <= 3 ? LIST_MARKER.exec(text) : null;
    let fence: Fence | null;
    if (marker) {
      // A list item: its content column holds the lines that belong to it; it may open with a fence.
      const after = indentation(text.slice(marker[0].length));
      const gap = after.rest === '' || after.columns > 4 ? 1 : after.columns;
      this.itemColumn = columns + marker[0].length + gap;
      fence = after.columns <= 4 ? fenceOf(after.rest, 0) : null;
      if (fence) this.open = { fence, depth, base: this.itemColumn };
    } else {
      fence = columns - base <= 3 ? fenceOf(text, columns - base) : null;
      if (fence) this.open = { fence, depth, base };
    }
    return fence ? 'fence' : 'text';
  }
}

/** A reader of lines in order: each call tells what the next line is. */
export function createFenceReader(): (line: string) => LineKind {
  const reader = new FenceReader();
  return (line) => reader.read(line);
}

/** The kind of each line of `lines`. */
export function lineKinds(lines: readonly string[]): LineKind[] {
  const read = createFenceReader();
  return lines.map(read);
}

/** Whether the text ends inside a fenced code block left open. */
export function endsInOpenFence(text: string): boolean {
  const reader = new FenceReader();
  for (const line of text.split('\n')) reader.read(line.endsWith('\r') ? line.slice(0, -1) : line);
  return reader.inCode;
}
