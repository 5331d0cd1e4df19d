import { describe, expect, it } from 'vitest';
import { decideLanguage, systemLanguage } from './language';

describe('system language', () => {
  it.each([
    [['de-DE'], 'de-DE', 'en'],
    [['fr_CA', 'en-US'], 'fr', 'fr'],
    [['de', 'EN-gb'], 'de', 'en'],
    [['it', 'de'], 'FR_fr', 'fr'],
    [[], undefined, 'en'],
    [['en-US', 'fr-FR'], 'fr', 'en'],
  ])('%j then %s gives %s', (list, main, want) => {
    expect(systemLanguage(list, main)).toBe(want);
  });
});

describe('start-up language decision', () => {
  const german = () => systemLanguage(['de-DE'], 'de');
  it.each([
    ['fr', true, { lang: 'fr', write: false }],
    ['en', false, { lang: 'en', write: false }],
    ['', true, { lang: 'en', write: true }], // fresh install, German system
    ['', false, { lang: 'fr', write: true }], // models or chats exist
    [undefined, false, { lang: 'fr', write: true }],
    ['de', true, { lang: 'en', write: true }],
  ])('stored %j, fresh %s', (stored, fresh, want) => {
    expect(decideLanguage(stored, fresh, german)).toEqual(want);
  });
});
