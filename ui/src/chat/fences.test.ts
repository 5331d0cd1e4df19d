import { describe, expect, it } from 'vitest';
import { lineKinds } from './fences';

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
  ])('%j reads %s', (text, want) => {
    expect(kinds(text)).toBe(want);
  });
});
