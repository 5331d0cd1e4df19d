// A Markdown-tree pass over the web addresses of a reply's text, never its code: an address cut
// by a narrow no-break space after its scheme ("https\u202f://", as French spacing writes it) is
// joined before the addresses become links, and an address standing alone in parentheses loses
// them ("voir (https://a.example)" reads "voir https://a.example").

export interface Node {
  type: string;
  value?: string;
  url?: string;
  alt?: string;
  children?: Node[];
}

const CUT_SCHEME = /(https?)\u202f(?=:\/\/)/g;

/** Joins the cut schemes in the text nodes: code, inline code and raw markup are other nodes. */
function joinSchemes(node: Node): void {
  if (node.type === 'text' && node.value!.includes('\u202f')) node.value = node.value!.replace(CUT_SCHEME, '$1');
  for (const child of node.children ?? []) joinSchemes(child);
}

/** A link written as its own address (an autolink), not a link with a text of its own. */
export function isBareAddress(node: Node): boolean {
  const only = node.children?.length === 1 ? node.children[0] : null;
  const text = only?.type === 'text' ? only.value! : null;
  return node.type === 'link' && text !== null && [text, 'http://' + text, 'mailto:' + text].includes(node.url!);
}

const OPENS = /\(\s*$/;
const CLOSES = /^\s*\)/;
const WORD_END = /[\p{L}\p{N}]$/u;

/**
 * Whether the "(" ending `before`, the `index`th node of its parent, stands alone: not glued to a
 * word ("la doc(https://…)"), nor to the node before it.
 */
function opensAlone(before: Node, index: number): boolean {
  const head = before.value!.replace(OPENS, '');
  return head === '' ? index === 0 : !WORD_END.test(head);
}

function unwrapAddresses(node: Node): void {
  const kids = node.children ?? [];
  for (let i = 1; i + 1 < kids.length; i++) {
    const [before, link, after] = [kids[i - 1], kids[i], kids[i + 1]];
    if (before.type === 'text' && after.type === 'text' && isBareAddress(link) && OPENS.test(before.value!) && opensAlone(before, i - 1) && CLOSES.test(after.value!)) {
      before.value = before.value!.replace(OPENS, '');
      after.value = after.value!.replace(CLOSES, '');
    }
  }
  for (const child of kids) unwrapAddresses(child);
}

/**
 * The remark plugin. Listed before the GFM plugin: the join runs as a step of the parse ahead of
 * GFM's own, which turns the joined addresses into links.
 */
export function remarkReplyAddresses(this: { data(): object }) {
  const data = this.data() as { fromMarkdownExtensions?: unknown[] };
  (data.fromMarkdownExtensions ??= []).push({ transforms: [joinSchemes] });
  return (tree: Node) => unwrapAddresses(tree);
}
