// A Markdown-tree pass that applies the French spacing to rendered prose only, link texts and
// image descriptions included: never inside code, addresses or raw markup. The spacing owed at
// either end of a run follows the characters rendered around it, across emphasis, code and link
// boundaries.
import { isBareAddress, type Node } from './markdownAddresses';
import { frenchTypography } from './replyText';

const SKIPPED = new Set(['inlineCode', 'code', 'html', 'footnoteReference', 'definition', 'footnoteDefinition']);
const IMAGES = new Set(['image', 'imageReference']);
const BLOCKS = new Set(['paragraph', 'heading', 'tableCell']);

/** The rendered text of a node that the spacing never changes. */
function renderedText(node: Node): string {
  if (typeof node.value === 'string') return node.value;
  return (node.children ?? []).map(renderedText).join('');
}

// The line's inline content in reading order: runs of prose the spacing may change (a text's
// value, an image's description), and fixed pieces (code, addresses, a line break) that only
// tell it what stands around those runs.
type Piece = { run: Node; field: 'value' | 'alt' } | { fixed: string };

function flatten(nodes: Node[], out: Piece[]): Piece[] {
  for (const n of nodes) {
    if (n.type === 'text' && typeof n.value === 'string') out.push({ run: n, field: 'value' });
    else if (n.type === 'break') out.push({ fixed: '\n' });
    else if (IMAGES.has(n.type)) out.push(n.alt ? { run: n, field: 'alt' } : { fixed: '' });
    else if (SKIPPED.has(n.type) || isBareAddress(n)) out.push({ fixed: renderedText(n) });
    else if (n.children) flatten(n.children, out);
  }
  return out;
}

const textOf = (p: Piece) => ('run' in p ? p.run[p.field]! : p.fixed);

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
    if ('run' in p) p.run[p.field] = frenchTypography(p.run[p.field]!, before, firstCharAfter(pieces, i));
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
