// Every French text of the native sources, passed through the page's display in an English
// interface: each one reads in English, with no French left in it.
import { afterEach, describe, expect, it } from 'vitest';
import { useStore } from '../store';
import { friendlyError } from './friendlyError';
import { looksFrench, nativeSourceTexts } from './nativeSourceTexts';

const setLang = (lang: 'fr' | 'en') => useStore.getState().patchSettings({ ui_lang: lang });
afterEach(() => setLang('fr'));

// French literals of the sources that are no failure text: what the model reads, labels that
// their screens put in the interface language, and the PDF helper's answer, which reaches the
// page inside "impossible de lire le PDF: …".
const NOT_FAILURES = [
  /^Résume la conversation suivante/, /^Extrayez des préférences/, /^Vous avez terminé/, /\[… texte tronqué à/,
  /^(?:Image - recherche par nom de fichier|Mémoire - 7|Système|Modèle|Sans modèle|fichier|Dossier)$/,
  /^Edocument /,
];

const texts = nativeSourceTexts().filter(({ text }) => !NOT_FAILURES.some((p) => p.test(text)));

describe('every native failure text has its English form', () => {
  it('finds the failure texts of the sources', () => {
    // A rule that stopped reading the sources would pass every case below.
    expect(texts.length).toBeGreaterThan(150);
    expect(texts.map((t) => t.text)).toEqual(expect.arrayContaining(['fichier vide', 'compactage impossible (7)', 'plage trop longue (max 366 jours)']));
  });

  it.each(texts.map((t) => [t.text, t.file]))('%j (%s)', (text) => {
    setLang('en');
    const shown = friendlyError(text, { file: 'notes.txt' });
    expect(shown).not.toBe('');
    expect(looksFrench(shown), shown).toBe(false);
    setLang('fr');
    expect(friendlyError(text, { file: 'notes.txt' })).not.toBe('');
  });
});
