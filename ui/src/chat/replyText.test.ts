import { describe, expect, it } from 'vitest';
import { frenchTypography, prepareReplyText } from './replyText';

describe('reply clean-up', () => {
  it.each([
    ['voir (https://a.example/x) ici', false, 'voir https://a.example/x ici'],
    ['https\u202f://a.example', false, 'https://a.example'],
    ['  a\n    b\n', false, 'a\n  b\n'],
    ['texte\n---', true, 'texte\n'],
    ['texte\n---', false, 'texte\n---'],
    ['```\n  (https://x.example)\n```', false, '```\n  (https://x.example)\n```'],
    ['a\r\nb', false, 'a\nb'],
    // a line of no-break spaces counts as blank when the piece is dedented
    ['  a\n\u00a0\n  b', false, 'a\n\u00a0\nb'],
    ['\n  a\nmarge', false, '\n  a\nmarge'],
    ['texte\n  ***  ', true, 'texte\n'],
    ['___', true, ''],
    ['a ---', true, 'a ---'],
    // a link's or an image's destination is not a URL standing alone
    ['[site](https://a.example/x) ![vue](https://a.example/v.png)', false, '[site](https://a.example/x) ![vue](https://a.example/v.png)'],
  ])('%j (streaming %s) becomes %j', (text, streaming, want) => {
    expect(prepareReplyText(text, streaming)).toBe(want);
  });
});

describe('French spacing of rendered text', () => {
  it.each([
    ['Bonjour!Comment vas-tu?', 'Bonjour ! Comment vas-tu ?'],
    ['Note:voici', 'Note : voici'],
    ['a,b', 'a, b'],
    ['Fin.Début', 'Fin. Début'],
    ['déjà espacé !', 'déjà espacé !'],
    ['insécable\u00a0?', 'insécable\u00a0?'],
    ['3.14', '3.14'],
    ['à 10:30, en 16:9', 'à 10:30, en 16:9'],
  ])('%j -> %j', (text, want) => {
    expect(frenchTypography(text)).toBe(want);
  });

  it('owes the space at a run start to the character before it', () => {
    expect(frenchTypography('!', 'x')).toBe(' !');
    expect(frenchTypography('!', ' ')).toBe('!');
  });

  it('owes the space at a run end to the character after it', () => {
    expect(frenchTypography('Bonjour!', '', 'C')).toBe('Bonjour ! ');
    expect(frenchTypography('Fin.', '', 'D')).toBe('Fin. ');
    expect(frenchTypography('10:', '', '3')).toBe('10:');
  });
});
