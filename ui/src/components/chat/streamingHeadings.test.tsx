// @vitest-environment jsdom
// While a reply streams, none of its prefixes draws a heading that the finished reply does not
// have: a line that may still become a list item, a rule or a heading's text is not drawn as an
// underline of the line above. Every prefix, through the page's whole pipeline.
import { cleanup, render } from '@testing-library/react';
import spec from 'commonmark-spec';
import { afterEach, describe, expect, it } from 'vitest';
import { prepareReplyText } from '../../chat/replyText';
import { Markdown } from './Markdown';

afterEach(cleanup);

// The levels of the headings in order: a heading still being written may differ in its text.
const headings = (root: Element): string[] => [...root.querySelectorAll('h1, h2, h3, h4, h5, h6')].map((h) => h.tagName);

/** The prefixes whose drawing has a heading the finished drawing lacks. */
function strayHeadings(markdown: string, french: boolean): string[] {
  const want = headings(render(<Markdown text={prepareReplyText(markdown, false)} french={french} />).container);
  cleanup();
  const { container, rerender } = render(<Markdown text="" french={french} streaming />);
  const stray: string[] = [];
  for (let n = 1; n <= markdown.length; n++) {
    const prefix = markdown.slice(0, n);
    rerender(<Markdown text={prepareReplyText(prefix, true)} french={french} streaming />);
    const got = headings(container);
    if (got.length > want.length || got.some((h, i) => h !== want[i])) stray.push(JSON.stringify(prefix));
  }
  cleanup();
  return stray;
}

const NESTED_REPLIES: Array<[string, string]> = [
  ['a nested bullet list', '- Fruits\n  - Pomme\n  - Poire\n- Légumes\n  - Carotte\n'],
  ['a bullet list under a numbered step', '1. Étape un\n   - détail\n   - autre détail\n2. Étape deux\n   = fin\n'],
  ['a quote holding a list', '> Citation imbriquée avec code\n> - point\n> - `code`\n>\n> Fin.\n'],
  ['a quote in a list item', '- Item\n  > cité\n  > - sous-point\n'],
  ['a deep nesting', '1. Un\n   - Deux\n     - Trois\n       - Quatre\n'],
  ['a list after a heading', '## Liste\n\n- a\n  - b\n\nTitre\n=====\n\nSous-titre\n---\n'],
  ['a bare hash word', '#5 boulon et #hashtag\n\nFin #\n'],
];

describe('streaming prefixes', () => {
  it.each(NESTED_REPLIES)('of %s draw no heading the finished reply lacks', (_name, markdown) => {
    for (const french of [true, false]) expect(strayHeadings(markdown, french)).toEqual([]);
  });

  // Written wholly indented as far as it has come, the reply moves to the margin (its lines would
  // otherwise read as code), and "Foo" over "---" reads as a heading until the last line, at the
  // margin, keeps the finished text where it was written.
  const INDENTED_UNTIL_THE_END = [85];
  const examples = spec.tests.map((t) => ({ ...t, markdown: t.markdown.replace(/→/g, '\t') }));
  const sections = [...new Set(examples.map((e) => e.section))];
  it.each(sections)('of the CommonMark examples draw no heading the finished text lacks: %s', { timeout: 120_000 }, (section) => {
    const stray = examples.filter((e) => e.section === section && !INDENTED_UNTIL_THE_END.includes(e.number))
      .map((e) => ({ number: e.number, prefixes: strayHeadings(e.markdown, false) }))
      .filter((e) => e.prefixes.length > 0);
    expect(stray).toEqual([]);
  });
});
