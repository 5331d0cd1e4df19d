// Where a paragraph still being written can be cut, so that the text before the cut is drawn
// once and only the text after it is parsed again as more comes. Before the cut every inline
// construct must be closed: a later closer only pairs with an opener still open (an emphasis
// mark, a bracket, a backtick run, a tag's "<"), and a closed one never changes. The cut is a
// space between a word and a letter, so the text after it starts a paragraph of its own.
import type { Node } from './markdownAddresses';

interface Positioned extends Node {
  position?: { start: { offset?: number }; end: { offset?: number } };
  children?: Positioned[];
}

const LETTER = /\p{L}/u;
const ALNUM = /[\p{L}\p{N}]/u;
const SPACE = /\s/;

/** Whether a character of a text, as written, may still open something closed later. */
function opens(raw: string, i: number): boolean {
  const c = raw[i];
  if (c === '*' || c === '~' || c === '`' || c === '[') return true;
  // An underscore inside a word can neither open nor close.
  if (c === '_') return !(ALNUM.test(raw[i - 1] ?? '') && ALNUM.test(raw[i + 1] ?? ''));
  // A tag starts with its name, "/", "!" or "?" right after the "<".
  if (c === '<') return !SPACE.test(raw[i + 1] ?? ' ') && !/[\d=]/.test(raw[i + 1] ?? '');
  return false;
}

export interface Cut {
  /** The text parsed as one paragraph. */
  paragraph: boolean;
  /** The offset of the last space the paragraph can be cut at, or null. */
  at: number | null;
}

export function paragraphCut(tree: Positioned, source: string): Cut {
  const only = tree.children?.length === 1 ? tree.children[0] : null;
  if (only?.type !== 'paragraph') return { paragraph: false, at: null };
  return { paragraph: true, at: lastCut(only, source) };
}

function lastCut(paragraph: Positioned, source: string): number | null {
  let cut: number | null = null;
  // Cut after marks alone on their line ("=== suite", "--- suite"), the text before the cut
  // would end with an underline.
  let worded = false;
  for (const child of paragraph.children ?? []) {
    // Other inline nodes are constructs already closed; text is read as written.
    if (child.type !== 'text') {
      worded = true;
      continue;
    }
    const start = child.position?.start.offset;
    const end = child.position?.end.offset;
    if (start === undefined || end === undefined) return cut;
    const raw = source.slice(start, end);
    for (let i = 0; i < raw.length; i++) {
      if (opens(raw, i)) return cut;
      if (raw[i] === '\n') worded = false;
      else if (ALNUM.test(raw[i])) worded = true;
      const at = start + i;
      if (raw[i] === ' ' && worded && !SPACE.test(source[at - 1]) && LETTER.test(source[at + 1] ?? '')) cut = at;
    }
  }
  return cut;
}

/** The remark pass that tells `report` the cut of the text it parses. */
export function remarkParagraphCut(report: (cut: Cut) => void) {
  // A transformer returning a value would put it in place of the tree.
  return (tree: Positioned, file: { value: unknown }): undefined => void report(paragraphCut(tree, String(file.value)));
}
