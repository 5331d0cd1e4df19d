import { describe, expect, it } from 'vitest';
import { linkTarget } from './links';

describe('a reply link', () => {
  it.each([
    ['https://exemple.fr/a', 'https://exemple.fr/a'],
    ['HTTPS://EXEMPLE.FR', 'HTTPS://EXEMPLE.FR'],
    [' Http://a.example/x ', 'Http://a.example/x'],
    ['ftp://a.example', null],
    ['javascript:alert(1)', null],
    ['exemple.fr/page?id=3', null],
  ])('%j opens %j', (href, want) => {
    expect(linkTarget(href)).toBe(want);
  });
});
