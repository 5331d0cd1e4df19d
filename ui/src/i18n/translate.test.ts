import { describe, expect, it } from 'vitest';
import { interfaceLang, translate, translateIn, translationTables } from './translate';

describe('translate', () => {
  it.each([
    ['fr', 'confirm.cancel', undefined, 'Annuler'],
    ['en', 'confirm.cancel', undefined, 'Cancel'],
    ['de', 'confirm.cancel', undefined, 'Annuler'],
    ['en', 'no.suchKey', undefined, 'no.suchKey'],
    ['fr', 'app.statusDownloadingPct', { pct: 45 }, 'Téléchargement… 45 %'],
    ['en', 'settings.updateAvailableDesc', { latest: '0.3.0', current: '0.2.2' },
      'Version 0.3.0 is available (you have 0.2.2). Download it from the Quorel website.'],
    ['fr', 'confirm.deleteModelDesc', undefined,
      'Vous souhaitez supprimer « {name} » de votre machine ? Cette action est définitive.'],
    ['fr', 'confirm.deleteModelDesc', { other: 'x' },
      'Vous souhaitez supprimer « {name} » de votre machine ? Cette action est définitive.'],
    // A value holding a placeholder is not expanded a second time.
    ['en', 'app.localSourceFilePrefix', { title: '{path}', path: '/a' }, 'File - {path}/a'],
    ['en', 'sources.indexingProgress', { label: 'Docs', done: 0, total: 3 }, 'Indexing Docs… 0 / 3'],
  ])('%s %s %j', (lang, key, params, want) => {
    expect(translate(lang, key, params)).toBe(want);
  });

  it('falls back to French for a key the English table lacks, then to the key', () => {
    const t = { fr: { 'a.one': 'un', 'a.two': 'deux' }, en: { 'a.one': 'one' } };
    expect(translateIn(t, 'en', 'a.one')).toBe('one');
    expect(translateIn(t, 'en', 'a.two')).toBe('deux');
    expect(translateIn(t, 'en', 'a.three')).toBe('a.three');
    expect(translateIn(t, 'de', 'a.one')).toBe('un');
  });

  it.each([
    ['en', 'en'],
    ['fr', 'fr'],
    ['de', 'fr'],
    ['', 'fr'],
    [undefined, 'fr'],
  ])('interface language of %j is %s', (v, want) => {
    expect(interfaceLang(v)).toBe(want);
  });
});

describe('translation tables', () => {
  const fr = translationTables.fr;
  const en = translationTables.en;
  const placeholders = (s: string) => (s.match(/\{[A-Za-z]+\}/g) ?? []).sort();

  it('have the same keys in the same order, 457 of them in 16 families', () => {
    expect(Object.keys(en)).toEqual(Object.keys(fr));
    expect(Object.keys(fr)).toHaveLength(457);
    const families = new Map<string, number>();
    for (const k of Object.keys(fr)) {
      expect(k).toMatch(/^[a-z]+\.[a-z][A-Za-z0-9]*$/);
      const f = k.split('.')[0];
      families.set(f, (families.get(f) ?? 0) + 1);
    }
    expect(Object.fromEntries(families)).toEqual({
      welcome: 3, onboarding: 18, settings: 96, sidebar: 35, composer: 43, message: 30, preview: 3,
      sources: 42, models: 26, search: 22, projects: 30, stats: 33, app: 51, confirm: 19, toast: 1,
      window: 5,
    });
  });

  it('use the same placeholders in both languages', () => {
    let withPlaceholders = 0;
    for (const k of Object.keys(fr)) {
      expect(placeholders(en[k]), k).toEqual(placeholders(fr[k]));
      if (placeholders(fr[k]).length) withPlaceholders++;
    }
    expect(withPlaceholders).toBe(46);
  });

  it('write French with typographic apostrophes and spaced colons and question marks', () => {
    for (const [k, v] of Object.entries(fr)) {
      expect(v, k).not.toContain("'");
      expect(v, k).not.toMatch(/\S[:?](\s|$)/);
      expect(v, k).not.toContain('...');
    }
  });
});

describe('numbers inside texts', () => {
  it.each([
    ['fr', 'projects.filesCount', { count: 1590 }, '1\u202f590 fichier(s)'],
    ['en', 'projects.filesCount', { count: 1590 }, '1,590 file(s)'],
    ['fr', 'sources.indexingProgress', { label: 'Docs', done: 1200, total: 15000 }, 'Indexation de Docs… 1\u202f200 / 15\u202f000'],
    ['en', 'app.statusDownloadingPct', { pct: 45 }, 'Downloading… 45 %'],
    // Text values stay as given.
    ['fr', 'sources.openFolder', { label: '2024.1' }, 'Ouvrir 2024.1'],
  ])('%s %s %j', (lang, key, params, want) => {
    expect(translate(lang, key, params)).toBe(want);
  });
});
