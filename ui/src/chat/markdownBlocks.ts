// Splitting a reply into independent Markdown blocks, so that a streaming reply re-renders only
// its last block. A split is made at a blank line outside fenced code, unless the next line is
// indented (it continues a list item); a list split there renders as consecutive lists, its
// numbering kept by the items' own numbers. A reply with footnotes or link definitions stays
// whole (they refer across blocks).

const REFERENCES = /^\s{0,3}\[[^\]]+\]:/m;
const CONTINUES = /^\s/;

export function splitBlocks(text: string): string[] {
  if (REFERENCES.test(text)) return [text];
  const lines = text.split('\n');
  const blocks: string[] = [];
  let current: string[] = [];
  let fence = false;
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    if (/^\s{0,3}(```|~~~)/.test(line)) fence = !fence;
    current.push(line);
    const next = lines[i + 1];
    if (!fence && line.trim() === '' && next !== undefined && next.trim() !== '' && !CONTINUES.test(next) && current.some((l) => l.trim() !== '')) {
      blocks.push(current.join('\n'));
      current = [];
    }
  }
  if (current.length > 0) blocks.push(current.join('\n'));
  return blocks;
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
  return (text) => {
    // The closed blocks stand while the text still starts with them and the line after them
    // still opens a block (it begins with a character other than a space).
    const kept = text.startsWith(prefix) && (prefix === '' || /\S/.test(text.charAt(prefix.length)));
    if (!kept || REFERENCES.test(text.slice(prefix.length))) {
      closed = [];
      prefix = '';
    }
    const rest = splitBlocks(text.slice(prefix.length));
    if (rest.length > 1) {
      const more = rest.slice(0, -1);
      closed = [...closed, ...more];
      prefix += more.join('\n') + '\n';
    }
    return { closed, open: rest[rest.length - 1] };
  };
}
