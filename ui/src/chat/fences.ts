// Fenced code blocks as CommonMark reads them, for the passes that work on a reply's lines
// before the Markdown parser. A block opens at a line of at least three backticks or at least
// three tildes (a backtick fence's info string holds no backtick) and ends at a line of the same
// character, at least as long, followed only by blanks, or at the end of the text. A fence may
// stand inside a list item, so an opening fence's indentation is not bounded; its closing fence
// may be indented up to three columns more than it.

export interface Fence {
  mark: '`' | '~';
  length: number;
  indent: number;
}

/** What a line is to the fences: a fence line, a line of code between fences, or other text. */
export type LineKind = 'fence' | 'code' | 'text';

const OPENING = /^([ \t]*)(`{3,}|~{3,})(.*)$/;
const CLOSING = /^([ \t]*)(`{3,}|~{3,})[ \t]*$/;

export function openingFence(line: string): Fence | null {
  const m = OPENING.exec(line);
  if (!m) return null;
  const mark = m[2][0] as Fence['mark'];
  if (mark === '`' && m[3].includes('`')) return null;
  return { mark, length: m[2].length, indent: m[1].length };
}

export function closesFence(line: string, fence: Fence): boolean {
  const m = CLOSING.exec(line);
  return m !== null && m[2][0] === fence.mark && m[2].length >= fence.length && m[1].length <= fence.indent + 3;
}

/** A reader of lines in order: each call tells what the next line is. */
export function createFenceReader(): (line: string) => LineKind {
  let open: Fence | null = null;
  return (line) => {
    if (open) {
      if (closesFence(line, open)) open = null;
      return open ? 'code' : 'fence';
    }
    open = openingFence(line);
    return open ? 'fence' : 'text';
  };
}

/** The kind of each line of `lines`. */
export function lineKinds(lines: readonly string[]): LineKind[] {
  const read = createFenceReader();
  return lines.map(read);
}
