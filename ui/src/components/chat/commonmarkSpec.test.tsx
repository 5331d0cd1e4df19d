// @vitest-environment jsdom
// Every example of the CommonMark specification, and the GFM extensions' main cases, through the
// page's reply pipeline (clean-up, block split, address and French passes, renderer) beside plain
// react-markdown with remark-gfm given the same components. Raw HTML shows as text in both. The
// differences the pipeline means to make are listed below with their reason; any other fails.
import { cleanup, render } from '@testing-library/react';
import spec from 'commonmark-spec';
import { renderToStaticMarkup } from 'react-dom/server';
import ReactMarkdown from 'react-markdown';
import remarkGfm from 'remark-gfm';
import { afterEach, describe, expect, it } from 'vitest';
import { createBlockSplitter, splitBlocks } from '../../chat/markdownBlocks';
import { prepareReplyText } from '../../chat/replyText';
import { Markdown, REPLY_COMPONENTS } from './Markdown';

afterEach(cleanup);

// A reply written wholly indented moves to the margin (its lines would otherwise read as code):
// these are compared with plain rendering of the text so moved.
const MOVED_TO_MARGIN = [1, 2, 3, 8, 18, 36, 48, 69, 107, 110, 111, 112, 116, 117, 118, 134, 150, 183, 184, 231, 257, 289];
// HTML blocks apart from each other by blank lines are drawn in blocks of their own: their texts
// meet without the line break that plain rendering keeps between them.
const HTML_BLOCKS_APART = [190, 191];

const examples = spec.tests.map((t) => ({ ...t, markdown: t.markdown.replace(/→/g, '\t') }));

// Line breaks between block elements are not drawn; inside code and text they stay.
const BLOCK = 'p|ul|ol|li|h[1-6]|pre|table|thead|tbody|tr|blockquote|section|div';
const normalise = (html: string) =>
  html.replace(new RegExp(`\\n+(?=<(?:${BLOCK})[ >])`, 'g'), '').replace(new RegExp(`(?<=</(?:${BLOCK})>)\\n+`, 'g'), '');

const ours = (md: string, french = false) => normalise(renderToStaticMarkup(<Markdown text={prepareReplyText(md, false)} french={french} />));
const plain = (md: string) =>
  normalise(renderToStaticMarkup(
    <div className="md"><ReactMarkdown remarkPlugins={[remarkGfm]} components={REPLY_COMPONENTS}>{md}</ReactMarkdown></div>,
  ));
const compact = (html: string) => html.replace(/\s+/g, '');

const sections = [...new Set(examples.map((e) => e.section))];
const inSection = (section: string) => examples.filter((e) => e.section === section);
// Each section is a test of its own, given time for a loaded machine.
const SLOW = { timeout: 120_000 };

describe('the CommonMark examples', () => {
  it.each(sections)('render as plain rendering does, but for the listed differences: %s', SLOW, (section) => {
    const differing: number[] = [];
    for (const { markdown, number } of inSection(section)) {
      const moved = MOVED_TO_MARGIN.includes(number);
      // The moved ones do differ from plain rendering of the text as written.
      if (moved) expect(ours(markdown), `example ${number}`).not.toBe(plain(markdown));
      const reference = moved ? plain(prepareReplyText(markdown, false)) : plain(markdown);
      const drawn = ours(markdown);
      if (drawn === reference) continue;
      differing.push(number);
      if (HTML_BLOCKS_APART.includes(number)) expect(compact(drawn), `example ${number}`).toBe(compact(reference));
    }
    expect(differing).toEqual(HTML_BLOCKS_APART.filter((n) => examples[n - 1].section === section));
  });

  it.each(sections)('change only spacing under the French pass: %s', SLOW, (section) => {
    const changed = inSection(section).filter(({ markdown }) => compact(ours(markdown, true)) !== compact(ours(markdown)));
    expect(changed.map((e) => e.number)).toEqual([]);
  });

  it.each(sections)('split while streaming as the finished text splits, at every prefix: %s', SLOW, (section) => {
    for (const { markdown, number } of inSection(section)) {
      const split = createBlockSplitter();
      for (let i = 1; i <= markdown.length; i++) {
        const text = prepareReplyText(markdown.slice(0, i), true);
        const r = split(text);
        expect([...r.closed, r.open], `example ${number}, prefix ${i}`).toEqual(splitBlocks(text));
      }
    }
  });

  // Drawing is the costly part: every fourth prefix, and every one that ends at or just past a line
  // break, where blocks open and close.
  const drawnPrefixes = (md: string) =>
    Array.from({ length: md.length }, (_, i) => i + 1).filter((n) => n % 4 === 0 || md[n - 1] === '\n' || md[n - 2] === '\n');
  it.each(sections)('end streamed, prefix by prefix, drawn as the finished reply: %s', SLOW, (section) => {
    for (const { markdown, number } of inSection(section)) {
      const finished = render(<Markdown text={prepareReplyText(markdown, false)} french />).container;
      const { container, rerender } = render(<Markdown text="" french streaming />);
      for (const n of drawnPrefixes(markdown)) rerender(<Markdown text={prepareReplyText(markdown.slice(0, n), true)} french streaming />);
      rerender(<Markdown text={prepareReplyText(markdown, false)} french />);
      // Attributes compare as a set: a link's target may have come after its class while streaming.
      if (!container.isEqualNode(finished)) expect(container.innerHTML, `example ${number}`).toBe(finished.innerHTML);
      cleanup();
    }
  });
});

// No npm package ships the GFM extensions' examples: these are their main cases, and those of
// replies that met them.
const GFM: Array<[string, string]> = [
  ['a table', '| foo | bar |\n| --- | --- |\n| baz | bim |'],
  ['a table with alignments', '| abc | defghi |\n:-: | -----------:\nbar | baz'],
  ['a pipe escaped in a cell', '| f\\|oo  |\n| ------ |\n| b `\\|` az |\n| b **\\|** im |'],
  ['a table ended by a block quote', '| abc | def |\n| --- | --- |\n| bar | baz |\n> bar'],
  ['a table with short and long rows', '| abc | def |\n| --- | --- |\n| bar |\n| bar | baz | boo |'],
  ['a header without body', '| abc | def |\n| --- | --- |'],
  ['a cell with a line break tag', '| Étape | Détail |\n|---|---|\n| 1 | ligne 1<br>ligne 2 |'],
  ['a task list', '- [ ] foo\n- [x] bar'],
  ['a nested task list', '- [x] foo\n  - [ ] bar\n  - [x] baz\n- [ ] bim'],
  ['strikethrough', '~~Hi~~ Hello, ~there~ world!'],
  ['strikethrough across a paragraph break', 'This ~~has a\n\nnew paragraph~~.'],
  ['literal www links', 'www.commonmark.org/help and Visit www.commonmark.org/a.b.'],
  // (an address standing alone in parentheses loses them: replyFidelity.test.tsx)
  ['literal links with parentheses', 'www.google.com/search?q=(business))+ok\n\nla doc(www.google.com/search?q=Markup+(business))'],
  ['literal links and trailing punctuation', 'Visit https://encrypted.google.com/search?q=Markup+(business)) and https://a.example/x?y=1.'],
  ['literal e-mail addresses', 'foo@bar.baz and hello@mail+xyz.example isn\'t valid, but hello+xyz@mail.example is.'],
  ['footnotes', 'Texte[^1] et autre[^note].\n\n[^1]: Première.\n[^note]: Seconde,\n    sur deux lignes.'],
  ['tag-like words', 'Utilisez Vec<String> et Option<T>; git checkout <branche>; ssh <utilisateur>@<serveur>; remplacez <your-key>.'],
  ['an HTML block over blank lines', '<script>\nconst a = 1;\n\nconst b = 2;\n</script>\n\nFin.'],
];

describe('the GFM extensions', () => {
  it.each(GFM)('%s renders as plain rendering does', (_name, markdown) => {
    expect(ours(markdown)).toBe(plain(markdown));
  });
});
