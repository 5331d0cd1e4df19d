// A Markdown-tree pass that applies the French spacing to rendered text only: never inside code,
// links, addresses or raw markup. The spacing owed at either end of a run follows the characters
// rendered around it, across emphasis, code and link boundaries.
import { frenchTypography } from './replyText';

interface Node {
  type: string;
  value?: string;
  alt?: string;
  children?: Node[];
}

const SKIPPED = new Set(['inlineCode', 'code', 'link', 'linkReference', 'html', 'image', 'imageReference', 'footnoteReference', 'definition', 'footnoteDefinition']);
const BLOCKS = new Set(['paragraph', 'heading', 'tableCell']);

/** The rendered text of a node that the spacing never changes. */
function renderedText(node: Node): string {
  if (typeof node.value === 'string') return node.value;
  if (node.type === 'image') return node.alt ?? ''; // drawn as its alternative text
  return (node.children ?? []).map(renderedText).join('');
}

// The line's inline content in reading order: text runs the spacing may change, and fixed
// pieces (code, links, a line break) that only tell it what stands around those runs.
type Piece = { run: Node } | { fixed: string };

function flatten(nodes: Node[], out: Piece[]): Piece[] {
  for (const n of nodes) {
    if (n.type === 'text' && typeof n.value === 'string') out.push({ run: n });
    else if (n.type === 'break') out.push({ fixed: '\n' });
    else if (SKIPPED.has(n.type)) out.push({ fixed: renderedText(n) });
    else if (n.children) flatten(n.children, out);
  }
  return out;
}

const textOf = (p: Piece) => ('run' in p ? p.run.value! : p.fixed);

function firstCharAfter(pieces: Piece[], i: number): string {
  for (let j = i + 1; j < pieces.length; j++) {
    const t = textOf(pieces[j]);
    if (t !== '') return t[0];
  }
  return '';
}

function spaceLine(nodes: Node[]): void {
  const pieces = flatten(nodes, []);
  let before = '';
  pieces.forEach((p, i) => {
    if ('run' in p) p.run.value = frenchTypography(p.run.value!, before, firstCharAfter(pieces, i));
    before = textOf(p).slice(-1) || before;
  });
}

function walk(node: Node): void {
  if (SKIPPED.has(node.type) && node.type !== 'footnoteDefinition') return;
  if (BLOCKS.has(node.type)) return spaceLine(node.children ?? []);
  for (const child of node.children ?? []) walk(child);
}

/** The remark plugin. */
export function remarkFrenchTypography() {
  return (tree: Node) => walk(tree);
}
