import { describe, expect, it } from 'vitest';
import { endsInOpenFence, lineKinds } from './fences';

const kinds = (text: string) => lineKinds(text.split('\n')).map((k) => k[0]).join('');

describe('the fence reader', () => {
  it.each([
    ['```js\nx\n```\ny', 'fcft'],
    ['~~~\nx\n~~~\ny', 'fcft'],
    // closed only by the same mark, at least as long, with nothing after it
    ['````md\n```js\nx\n```\n````\ny', 'fcccft'],
    ['~~~\n```\n~~~', 'fcf'],
    ['```\n``` x\n~~~\n``\n```', 'fcccf'],
    ['~~~~\n~~~\n~~~~~', 'fcf'],
    // a backtick fence's info takes no backtick: this is inline code
    ['```js```\nx', 'tt'],
    ['~~~ a`b\nx', 'fc'],
    // inside a list item, and closed at most three columns further in
    ['- a\n  ```\n  x\n  ```\nb', 'tfcft'],
    ['```\n    ```\n```', 'fcf'],
    // an unclosed block runs to the end
    ['a\n```\nx\n\ny', 'tfccc'],
    // four columns in is indented code, not a fence; a closing fence too is at most three in
    ['    ```\nx', 'tt'],
    ['```\nx\n    ```\ny', 'fccc'],
    ['   ```\nx\n   ```', 'fcf'],
    // in a list item the columns count from the item's content; the item's end ends the block
    ['1. a\n\n   ```js\n   x\n   ```', 'ttfcf'],
    ['- ```\n  x\n  ```\nb', 'fcft'],
    ['- a\n  ```\n  x\nb', 'tfct'],
    // in a block quote, up to the quote's end
    ['> ```\n> x\n> ```\ny', 'fcft'],
    ['> ```\n> x\ny', 'fct'],
    // three backticks inside a sentence are no fence
    ['Entourez-le de ``` (trois accents graves).', 't'],
  ])('%j reads %s', (text, want) => {
    expect(kinds(text)).toBe(want);
  });
});

describe('a text left inside a code block', () => {
  it.each([
    ['Pour un bloc de code, entourez-le de ``` (trois accents graves).', false],
    ['````markdown\n```js\nx\n```\n````', false],
    ['````markdown\n```js\nx\n```', true],
    ['```py\nx = 1.', true],
    ['```py\nx = 1\n```', false],
    ['> ```\n> x', true],
    ['> ```\n> x\n\nFin.', false],
  ])('%j: %s', (text, open) => {
    expect(endsInOpenFence(text)).toBe(open);
  });
});
