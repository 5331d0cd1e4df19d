// @vitest-environment jsdom
// A long block streaming in is drawn in pieces (a paragraph cut where nothing before the cut can
// change, an open code block as its text), and every prefix draws as the same text drawn whole.
import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { prepareReplyText } from '../../chat/replyText';
import { Markdown } from './Markdown';

afterEach(cleanup);

const SENTENCES = [
  'Le chat dort sur le canapé depuis ce matin.',
  'Il a mangé **deux fois** avant midi, ce qui est beaucoup.',
  'Lancez `make test` puis ouvrez [le rapport](https://exemple.fr/rapport).',
  'Vraiment?Oui!Le fichier mon_fichier_final.txt pèse 3 < 4 Mo.',
  'Utilisez Vec<String> dans *ce* cas, et ~~pas~~ un tableau.',
  'Voir www.exemple.fr/page et écrire à contact@exemple.fr aujourd’hui.',
];
const prose = (chars: number, sep = ' ') => {
  const out: string[] = [];
  for (let i = 0; out.join(sep).length < chars; i++) out.push(SENTENCES[i % SENTENCES.length]);
  return out.join(sep);
};
const P = prose(1800);

const REPLIES: Array<[string, string]> = [
  ['a long paragraph', P],
  ['a paragraph written over many lines', prose(1800, '\n')],
  ['an emphasis opened early and closed late', `*${P}* et la suite.`],
  ['a code span opened early and closed late', `Début \`${prose(800)}\` fin ${prose(900)}`],
  ['a link whose text is long', `[${prose(800)}](https://exemple.fr) puis ${prose(900)}`],
  ['a paragraph turned into a heading at its end', `${prose(1000)}\n===\n\nSuite.`],
  ['a paragraph whose last line heads a table', `${prose(1000)}\nA | B\n--- | ---\n1 | 2\n`],
  ['lines of marks before words inside a paragraph', `${prose(700)}\n=== puis la suite ${prose(700)}\n--- encore ${prose(300)}`],
  ['a paragraph followed by a list', `${prose(1000)}\n- un\n- deux\n`],
  ['an open fenced code block', '```js\n' + Array.from({ length: 60 }, (_, i) => `const v${i} = ${i}; // *pas* d’emphase`).join('\n')],
  ['an indented fence with its info', '  ~~~ python extra\n' + Array.from({ length: 30 }, (_, i) => `    x${i} = ${i}\n  y`).join('\n') + '\n  ~~~\n\nFin.'],
  ['a fence inside a list item', '- étape\n  ```sh\n' + Array.from({ length: 40 }, (_, i) => `  echo ${i}`).join('\n')],
];

// Every eleventh prefix, and those ending at or just past a line break.
const prefixes = (md: string) =>
  Array.from({ length: md.length }, (_, i) => i + 1).filter((n) => n % 11 === 0 || md[n - 1] === '\n' || md[n - 2] === '\n' || n === md.length);

function same(a: Element, b: Element): boolean {
  const [x, y] = [a.cloneNode(true), b.cloneNode(true)];
  x.normalize();
  y.normalize();
  return x.isEqualNode(y);
}

describe('a long block streaming in', () => {
  it.each(REPLIES)('%s draws every prefix as that text drawn whole', { timeout: 120_000 }, (_name, markdown) => {
    for (const french of [true, false]) {
      const { container, rerender } = render(<Markdown text="" french={french} streaming />);
      for (const n of prefixes(markdown)) {
        const text = prepareReplyText(markdown.slice(0, n), true);
        rerender(<Markdown text={text} french={french} streaming />);
        const whole = render(<Markdown text={text} french={french} />, { container: document.createElement('div') });
        // Attributes compare as a set (a link's target may have come after its class), and
        // a text drawn in pieces as the same text drawn at once.
        if (!same(container, whole.container)) expect(container.innerHTML, `prefix ${n}`).toBe(whole.container.innerHTML);
        whole.unmount();
      }
      cleanup();
    }
  });

  it('a long paragraph is drawn as pieces, not as one text parsed again', () => {
    const { container, rerender } = render(<Markdown text="" french streaming />);
    const plain = 'Le chat dort sur le canapé depuis ce matin. '.repeat(70);
    for (let n = 8; n <= plain.length; n += 8) rerender(<Markdown text={plain.slice(0, n)} french streaming />);
    expect(container.querySelectorAll('p')).toHaveLength(1);
    expect(container.querySelector('p')!.childNodes.length).toBeGreaterThan(4);
  });
});
