import { describe, expect, it } from 'vitest';
import { frenchTypography, prepareReplyText } from './replyText';

describe('reply clean-up', () => {
  it.each([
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
    // marks that would underline a list item's or a quote's text wait for the next token
    ['- Fruits\n  -', true, '- Fruits\n'],
    ['1. Étape un\n   - ', true, '1. Étape un\n'],
    ['> Citation imbriquée avec code\n> -', true, '> Citation imbriquée avec code\n'],
    ['Titre\n==', true, 'Titre\n'],
    // hashes alone may still be a word or a deeper heading
    ['Voir\n\n#', true, 'Voir\n\n'],
    ['- ##', true, ''],
    ['# ', true, '# '],
    ['- Fruits\n  -', false, '- Fruits\n  -'],
    // a link's or an image's destination is not a URL standing alone
    ['[site](https://a.example/x) ![vue](https://a.example/v.png)', false, '[site](https://a.example/x) ![vue](https://a.example/v.png)'],
    // the prose is changed on the parsed text only, never here
    ['voir (https://a.example/x) ici', false, 'voir (https://a.example/x) ici'],
    // a list item's fenced block and the sentence after it keep their lines
    ['- Étape :\n  ```sh\n  make\n  ```\n  Puis lancez.', false, '- Étape :\n  ```sh\n  make\n  ```\n  Puis lancez.'],
    // a reply indented whole moves to the margin with its fences; its code reads the same
    ['  Voici :\n  ```py\n    x = 1\n  ```\n  Fin.', false, 'Voici :\n```py\n  x = 1\n```\nFin.'],
    ['  a\n  ~~~\nx\n  ~~~', false, 'a\n~~~\nx\n~~~'],
    // a rule being typed inside code is code
    ['```\n---', true, '```\n---'],
    ['~~~~\n~~~\n---', true, '~~~~\n~~~\n---'],
  ])('%j (streaming %s) becomes %j', (text, streaming, want) => {
    expect(prepareReplyText(text, streaming)).toBe(want);
  });
});

describe('French spacing of rendered text', () => {
  it.each([
    ['Bonjour!Comment vas-tu?', 'Bonjour ! Comment vas-tu ?'],
    ['Note:voici', 'Note : voici'],
    ['a,b', 'a, b'],
    ['(fin).Début', '(fin). Début'],
    // a dot between two letters is a name's
    ['Fin.Début', 'Fin.Début'],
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
    expect(frenchTypography('(fin).', '', 'D')).toBe('(fin). ');
    expect(frenchTypography('10:', '', '3')).toBe('10:');
  });
});
