// The last block of a streaming reply, drawn so that its cost per token does not grow with the
// block: an open fenced code block is drawn as its text, unparsed; a long paragraph is drawn as
// pieces cut where nothing can still change before the cut, each parsed once, with only its
// last piece parsed again as tokens come.
import { Fragment, useRef, type ReactElement, type ReactNode } from 'react';
import { lineKinds, openingFence } from '../../chat/fences';
import type { Cut } from '../../chat/paragraphCut';

export interface StreamedParse {
  /** Told the paragraph cut of the text parsed. */
  report(cut: Cut): void;
  /** The paragraph's content without its element, for a piece of a paragraph. */
  inline: boolean;
}
export type Parse = (text: string, streamed?: StreamedParse) => ReactElement;

// A piece is cut once the last one is this long, at the last cut at least MIN_PIECE in.
const LONG_PIECE = 600;
const MIN_PIECE = 200;

/** The drawing of a fenced code block still open at the end of the block, or null. */
function openCode(text: string): ReactElement | null {
  const lines = text.split('\n');
  const fence = openingFence(lines[0]);
  if (!fence) return null;
  const kinds = lineKinds(lines);
  if (kinds[0] !== 'fence' || kinds.slice(1).some((k) => k !== 'code')) return null;
  const info = lines[0].trim().slice(fence.length).trim();
  // Escapes and character references in the info string, or tabs the fence's indentation would
  // cut, are the parser's to read.
  if (/[\\&]/.test(info) || (fence.indent > 0 && lines.some((l) => l.startsWith('\t')))) return null;
  const lang = info.split(/\s/)[0];
  const margin = new RegExp(`^ {0,${fence.indent}}`);
  // A line break ending the text ends its last line.
  const body = lines.slice(1, text.endsWith('\n') ? -1 : undefined);
  const code = body.map((l) => l.replace(margin, '')).join('\n');
  return (
    <pre>
      <code className={lang ? `language-${lang}` : undefined}>{code === '' ? '' : code + '\n'}</code>
    </pre>
  );
}

interface Pieces {
  /** The text drawn by the pieces, each followed by the space it was cut at. */
  base: string;
  drawn: ReactElement[];
  /** The start of the last piece up to the letter after its cut, when a cut was found in it. */
  nextCut: string | null;
}

const EMPTY: Pieces = { base: '', drawn: [], nextCut: null };

export function GrowingBlock({ text, parse, paragraph: Paragraph }: { text: string; parse: Parse; paragraph: (p: { children: ReactNode }) => ReactNode }) {
  const held = useRef<Pieces>(EMPTY);
  const code = openCode(text);
  if (code) {
    held.current = EMPTY;
    return code;
  }
  let p = held.current;
  if (!text.startsWith(p.base)) p = EMPTY;
  let last = text.slice(p.base.length);
  // The cut found in the last piece at the previous token still stands while the piece starts
  // as it did then; it is taken once the piece has grown long.
  if (p.nextCut !== null && last.length >= LONG_PIECE && last.startsWith(p.nextCut)) {
    const head = last.slice(0, p.nextCut.length - 2);
    const drawn = parse(head, { report: () => {}, inline: true });
    p = { base: p.base + head + ' ', drawn: [...p.drawn, <Fragment key={p.drawn.length}>{drawn}{' '}</Fragment>], nextCut: null };
    last = text.slice(p.base.length);
  }
  let cut: Cut = { paragraph: false, at: null };
  const report = (c: Cut) => (cut = c);
  let tail = parse(last, { report, inline: p.drawn.length > 0 });
  // The last piece is one paragraph with the pieces before it, or the block has become
  // something else (a heading, a table...) and is drawn whole again.
  if (p.drawn.length > 0 && !cut.paragraph) {
    p = EMPTY;
    last = text;
    tail = parse(text, { report, inline: false });
  }
  const at = (cut as Cut).at;
  p = { ...p, nextCut: at !== null && at >= MIN_PIECE ? last.slice(0, at + 2) : null };
  held.current = p;
  if (p.drawn.length === 0) return tail;
  return <Paragraph>{p.drawn}{tail}</Paragraph>;
}
