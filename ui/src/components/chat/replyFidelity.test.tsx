// @vitest-environment jsdom
// Replies as models write them, through the page's whole pipeline (clean-up, block split, French
// spacing, renderer): what the model wrote stays visible, and only prose is respaced.
import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { prepareReplyText } from '../../chat/replyText';
import { Markdown } from './Markdown';

afterEach(cleanup);

const shown = (text: string, french = true, streaming = false) =>
  render(<Markdown text={prepareReplyText(text, streaming)} french={french} streaming={streaming} />).container;

describe('text written like a tag', () => {
  it.each([
    ['Utilisez Vec<String> et Option<T>.', 'Utilisez Vec<String> et Option<T>.'],
    ['Lancez git checkout <branche> puis ssh <utilisateur>@<serveur>.', 'Lancez git checkout <branche> puis ssh <utilisateur>@<serveur>.'],
    ['Dans le fichier, remplacez <your-key> par votre clé.', 'Dans le fichier, remplacez <your-key> par votre clé.'],
  ])('%j keeps its text', (text, want) => {
    for (const french of [true, false]) {
      expect(shown(text, french).textContent).toBe(want);
      cleanup();
    }
  });

  it('a table cell keeps its line break tag as text, and no tag takes effect', () => {
    const c = shown('| Étape | Détail |\n|---|---|\n| 1 | ligne 1<br>ligne 2 |\n\n<b>gras</b> <img src="x.png"> <script>alert(1)</script>');
    expect(c.querySelectorAll('td')[1].textContent).toBe('ligne 1<br>ligne 2');
    expect(c.querySelector('br, b, img, script')).toBeNull();
    expect(c.textContent).toContain('<b>gras</b>');
  });

  it.each([
    ['a script', '<script>\nconst a = 1;\n\nconst b = 2;\n</script>\n\nFin.', ['const a = 1;', 'const b = 2;']],
    ['a style', '<style>\np { color: red; }\n\nh1 { color: blue; }\n</style>\nFin.', ['p { color: red; }', 'h1 { color: blue; }']],
    ['a comment', '<!-- note\n\n*à garder* -->\n\nFin.', ['*à garder* -->']],
  ])('%s spanning blank lines shows as one text, nothing of it drawn as Markdown', (_name, text, parts) => {
    const c = shown(text, false);
    const raw = c.querySelector('.md')!.firstChild!;
    expect(raw.nodeType).toBe(Node.TEXT_NODE);
    for (const part of parts) expect(raw.textContent).toContain(part);
    expect(c.querySelector('em')).toBeNull();
    expect(c.querySelector('p')!.textContent).toBe('Fin.');
  });
});

describe('French spacing spares paths and code-like words', () => {
  it.each([
    'Ouvrez C:\\Users\\anne puis D:/data.',
    'Le serveur écoute sur localhost:8080 et 127.0.0.1:3000.',
    'Utilisez std::vector et Foo::Bar::baz.',
    'Installez ASP.NET et System.IO, puis ouvrez notes.txt.',
  ])('%j stays as written', (text) => {
    expect(shown(text).textContent).toBe(text);
  });

  it.each([
    ['Bonjour!Comment vas-tu?', 'Bonjour ! Comment vas-tu ?'],
    ['**Attention**:texte', 'Attention : texte'],
  ])('glued prose %j is still spaced', (text, want) => {
    expect(shown(text).textContent).toBe(want);
  });

  it('spaces the prose of link texts and image descriptions, never an address', () => {
    const c = shown("[Qu'est-ce que Rust?](https://exemple.fr/rust) ![Vue:la baie](https://exemple.fr/v.png) https://exemple.fr/a:b?c");
    expect(Array.from(c.querySelectorAll('a')).map((a) => a.textContent)).toEqual([
      "Qu'est-ce que Rust ?", 'Vue : la baie', 'https://exemple.fr/a:b?c',
    ]);
  });
});

describe('addresses in parentheses', () => {
  it.each([
    ['Voir la doc(https://exemple.fr/doc) ici.', 'Voir la doc(https://exemple.fr/doc) ici.'],
    ['Voir la doc (https://exemple.fr/doc) ici.', 'Voir la doc https://exemple.fr/doc ici.'],
    ['(https://exemple.fr/doc)', 'https://exemple.fr/doc'],
  ])('%j shows %j', (text, want) => {
    expect(shown(text, false).textContent).toBe(want);
  });
});

describe('a heading underline being streamed', () => {
  it.each(['Titre\n-', 'Titre\n=', 'Titre\n==', 'Un.\n\nTitre\n- '])('%j draws no heading while it streams, one when finished', (text) => {
    expect(shown(text, false, true).querySelector('h1, h2')).toBeNull();
    expect(shown(text, false, true).textContent).toContain('Titre');
    cleanup();
    expect(shown(text, false).querySelector('h1, h2')).not.toBeNull();
  });

  // Under an item's text, "-" may as well underline it: the next token tells.
  it('an item marker being typed under a list waits for its text', () => {
    expect(shown('- a\n-', false, true).querySelectorAll('li')).toHaveLength(1);
    cleanup();
    expect(shown('- a\n- b', false, true).querySelectorAll('li')).toHaveLength(2);
    cleanup();
    expect(shown('- a\n-', false).querySelectorAll('li')).toHaveLength(2);
  });
});

describe('constructs the block split must keep', () => {
  it.each([
    ['a loose bullet list', '- un\n\n- deux\n\n\n- trois', 'ul', 1, 3],
    ['a loose nested list', '- a\n  - b\n  - c\n\n- d\n  - e', 'body > div > div > ul', 1, 2],
    ['a list of another marker', '- un\n\n* deux', 'ul', 2, 2],
  ])('%s', (_name, text, lists, count, items) => {
    const c = shown(text, false);
    const drawn = c.ownerDocument.querySelectorAll(lists);
    expect(drawn).toHaveLength(count);
    expect(Array.from(drawn).reduce((n, l) => n + l.querySelectorAll(':scope > li').length, 0)).toBe(items);
  });

  it.each([
    ['a label holding an escaped bracket', '[Foo*bar\\]]: https://exemple.fr/a\n\nVoir [Foo*bar\\]].', 'Foo*bar]'],
    ['a definition in a block quote', 'Voir [doc].\n\n> [doc]: https://exemple.fr/doc', 'doc'],
  ])('finds a reference definition: %s', (_name, text, link) => {
    const c = shown(text, false);
    expect(c.querySelector('a')?.textContent).toBe(link);
    expect(c.textContent).not.toContain('[');
  });

  it('measures mixed tab and space indentation in columns', () => {
    const c = shown('  - foo\n\n\tbar', false);
    expect(c.querySelector('li')!.textContent).toContain('bar');
    cleanup();
    expect(shown(' - foo\n   - bar\n\t - baz', false).querySelectorAll('ul ul ul')).toHaveLength(1);
  });
});
