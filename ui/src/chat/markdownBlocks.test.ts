import { describe, expect, it } from 'vitest';
import { createBlockSplitter, splitBlocks } from './markdownBlocks';

// Texts fed to the splitter one piece at a time, as a reply streams; after every piece the
// splitter must give exactly what a split of the whole text gives.
const STREAMS: Array<[string, string[]]> = [
  ['paragraphs and a list', ['Un', ' deux.', '\n', '\n', 'Trois', '.\n\n- a\n', '- b\n\n', 'Fin', '.']],
  ['a fence holding blank lines', ['Avant\n\n```', 'js\nx\n\n', 'y\n', '```\n\nAprès']],
  ['an indented continuation', ['1. un\n\n', '   suite\n\n', '2. deux']],
  ['the line after a closed block taken back', ['a\n\n-', '\u0000', 'b']],
  ['a footnote arriving late', ['Texte[^1].\n\n', 'Encore.\n\n', '[^1]: note']],
  ['a text that shrinks at its end', ['a\n\nb', '\n\nc', '\u0000']],
  ['a loose numbered list', ['1. a\n\n1', '. b\n\n1', ')', '\u0000', '.', ' c\n\nFin']],
  ['fences of other marks and lengths', ['````md\n```js\nx\n\n', 'y\n```\n\n', '````\n\n~~~\n\n', '~~~\n\nFin']],
];

describe('the growing-text splitter', () => {
  it.each(STREAMS)('agrees with a whole split at every step: %s', (_name, pieces) => {
    const split = createBlockSplitter();
    let text = '';
    for (const piece of pieces) {
      // "\u0000" stands for: the text loses its last character.
      text = piece === '\u0000' ? text.slice(0, -1) : text + piece;
      const r = split(text);
      expect([...r.closed, r.open]).toEqual(splitBlocks(text));
    }
  });

  it('keeps the same closed list while only the open block grows', () => {
    const split = createBlockSplitter();
    const a = split('Un.\n\nDeux');
    const b = split('Un.\n\nDeux trois');
    expect(b.closed).toBe(a.closed);
    expect(b.open).toBe('Deux trois');
  });

  it('starts over for another text', () => {
    const split = createBlockSplitter();
    split('Un.\n\nDeux');
    expect(split('Autre.\n\nTexte').closed).toEqual(['Autre.\n']);
    expect(split('').open).toBe('');
  });
});
