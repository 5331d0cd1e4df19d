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
