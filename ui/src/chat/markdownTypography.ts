// A Markdown-tree pass that applies the French spacing to rendered text only: never inside code,
// links, addresses or raw markup. The spacing owed at the start of a run follows the character
// rendered just before it, across emphasis boundaries.
import { frenchTypography } from './replyText';

interface Node {
  type: string;
  value?: string;
  children?: Node[];
}

const SKIPPED = new Set(['inlineCode', 'code', 'link', 'linkReference', 'html', 'image', 'imageReference', 'footnoteReference', 'definition', 'footnoteDefinition']);
const BLOCKS = new Set(['paragraph', 'heading', 'tableCell']);

/** The last rendered character of a node, for the spacing of what follows it. */
function lastChar(node: Node): string {
  if (typeof node.value === 'string') return node.value.slice(-1);
  const kids = node.children ?? [];
  for (let i = kids.length - 1; i >= 0; i--) {
    const c = lastChar(kids[i]);
    if (c !== '') return c;
  }
  return '';
}

function walkInline(nodes: Node[], before: { c: string }): void {
  for (const n of nodes) {
    if (n.type === 'text' && typeof n.value === 'string') {
      n.value = frenchTypography(n.value, before.c);
      before.c = n.value.slice(-1) || before.c;
    } else if (SKIPPED.has(n.type)) {
      before.c = lastChar(n) || before.c;
    } else if (n.children) {
      walkInline(n.children, before);
    }
  }
}

function walk(node: Node): void {
  if (SKIPPED.has(node.type) && node.type !== 'footnoteDefinition') return;
  if (BLOCKS.has(node.type)) return walkInline(node.children ?? [], { c: '' });
  for (const child of node.children ?? []) walk(child);
}

/** The remark plugin. */
export function remarkFrenchTypography() {
  return (tree: Node) => walk(tree);
}
