// A reply rendered from Markdown (tables, task lists, strikethrough, literal links, footnotes).
// Raw HTML shows as the text the model wrote and no tag takes effect, no image is ever loaded,
// rules render as nothing, links open natively. The text is split into blocks: each is parsed
// once, and while a reply streams only its open last block is parsed and drawn again, so the work
// per token stays the same however long the reply grows.
import { memo, useRef, type ReactElement, type ReactNode } from 'react';
import ReactMarkdown, { type Components } from 'react-markdown';
import remarkCjkFriendly from 'remark-cjk-friendly';
import remarkGfm from 'remark-gfm';
import { linkTarget, openReplyLink } from '../../app/chat/links';
import { remarkReplyAddresses } from '../../chat/markdownAddresses';
import { remarkFrenchTypography } from '../../chat/markdownTypography';
import { createBlockSplitter } from '../../chat/markdownBlocks';
import { remarkParagraphCut } from '../../chat/paragraphCut';
import { DIRECTED_BLOCKS } from './blockDirection';
import { GrowingBlock, type StreamedParse } from './GrowingBlock';

function ReplyLink({ href, children }: { href?: string; children?: ReactNode }) {
  const target = linkTarget(href);
  return (
    <a className="md-link" href={target ?? undefined} rel="noopener noreferrer"
      onClick={(e) => {
        e.preventDefault();
        if (target) void openReplyLink(target);
      }}>
      {children}
    </a>
  );
}

/** A reply's image shows its alternative text, as a link when the address is http(s). */
function ReplyImage({ src, alt }: { src?: string | Blob; alt?: string }) {
  const text = alt || (typeof src === 'string' ? src : '');
  const target = typeof src === 'string' ? linkTarget(src) : null;
  return target ? <ReplyLink href={target}>{text}</ReplyLink> : <span className="md-image-alt">{text}</span>;
}

// Also given to the plain renderer the tests compare with.
export const REPLY_COMPONENTS: Components = {
  ...DIRECTED_BLOCKS,
  a: ({ href, children }) => <ReplyLink href={href}>{children}</ReplyLink>,
  img: ({ src, alt }) => <ReplyImage src={src} alt={alt} />,
  hr: () => null,
};

// The passes that change prose work on the parsed text, so code is out of their reach. Emphasis
// beside Chinese, Japanese or Korean punctuation is emphasis, as those scripts write it.
const PLAIN = [remarkReplyAddresses, remarkGfm, remarkCjkFriendly];
const FRENCH = [remarkReplyAddresses, remarkGfm, remarkCjkFriendly, remarkFrenchTypography];
// The footnote section's heading, read by screen readers only, in the interface language.
const FOOTNOTES_PLAIN = { footnoteLabel: 'Footnotes' };
const FOOTNOTES_FRENCH = { footnoteLabel: 'Notes de bas de page' };

// Parsing is the costly part of drawing a reply, so each block's drawing is kept, by its text,
// for as long as it was used recently: a finished reply, or a conversation opened again, is
// not parsed twice. The rendering is a plain function of the text (no hooks, fixed options).
const KEPT_BLOCKS = 3000;
const drawn = new Map<string, ReactElement>();

// A piece of a paragraph streaming in is drawn without the paragraph's element, which holds
// all the pieces.
const INLINE_COMPONENTS: Components = { ...REPLY_COMPONENTS, p: ({ children }) => <>{children}</> };
const Paragraph = ({ children }: { children?: ReactNode }) => {
  const P = REPLY_COMPONENTS.p ?? 'p';
  return <P>{children}</P>;
};

const parse = (text: string, french: boolean, streamed?: StreamedParse): ReactElement => {
  const passes = french ? FRENCH : PLAIN;
  return ReactMarkdown({
    children: text,
    // The cut is found on the tree as parsed, before any pass changes its text.
    remarkPlugins: streamed ? [[remarkParagraphCut, streamed.report], ...passes] : passes,
    remarkRehypeOptions: french ? FOOTNOTES_FRENCH : FOOTNOTES_PLAIN,
    components: streamed?.inline ? INLINE_COMPONENTS : REPLY_COMPONENTS,
  });
};

function drawBlock(text: string, french: boolean): ReactElement {
  const key = (french ? 'f' : 'p') + text;
  let element = drawn.get(key);
  if (element) {
    drawn.delete(key);
  } else {
    element = parse(text, french);
    if (drawn.size >= KEPT_BLOCKS) drawn.delete(drawn.keys().next().value!);
  }
  drawn.set(key, element);
  return element;
}

/** One block; a `growing` one (the tail of a streaming reply) is drawn as it grows and not kept. */
const Block = memo(function Block({ text, french, growing }: { text: string; french: boolean; growing?: boolean }) {
  if (!growing) return drawBlock(text, french);
  return <GrowingBlock key={french ? 'f' : 'p'} text={text} parse={(t, streamed) => parse(t, french, streamed)} paragraph={Paragraph} />;
});

// The closed blocks go in groups of GROUP, so that one more closing block draws its group and
// the list of groups, not every block of a long reply.
const GROUP = 64;

interface GroupProps {
  blocks: readonly string[];
  start: number;
  end: number;
  french: boolean;
}

/** Whether a group holds the same texts: a closed block only changes when the reply is replaced. */
function sameGroup(a: GroupProps, b: GroupProps): boolean {
  if (a.start !== b.start || a.end !== b.end || a.french !== b.french) return false;
  for (let i = a.start; i < a.end; i++) if (a.blocks[i] !== b.blocks[i]) return false;
  return true;
}

const BlockGroup = memo(function BlockGroup({ blocks, start, end, french }: GroupProps) {
  const out: ReactElement[] = [];
  for (let i = start; i < end; i++) out.push(<Block key={i} text={blocks[i]} french={french} />);
  return out;
}, sameGroup);

/** The closed blocks: drawn again only when one more closes. */
const ClosedBlocks = memo(function ClosedBlocks({ blocks, french }: { blocks: readonly string[]; french: boolean }) {
  const groups: ReactElement[] = [];
  for (let start = 0; start < blocks.length; start += GROUP) {
    groups.push(<BlockGroup key={start} blocks={blocks} start={start} end={Math.min(start + GROUP, blocks.length)} french={french} />);
  }
  return groups;
});

/** `streaming`: the text is a reply still growing at its end. */
export function Markdown({ text, french, streaming = false }: { text: string; french: boolean; streaming?: boolean }) {
  const split = useRef<ReturnType<typeof createBlockSplitter>>(null);
  split.current ??= createBlockSplitter();
  const { closed, open } = split.current(text);
  return (
    <div className="md">
      <ClosedBlocks blocks={closed} french={french} />
      <Block text={open} french={french} growing={streaming} />
    </div>
  );
}
