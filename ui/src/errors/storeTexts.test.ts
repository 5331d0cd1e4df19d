import { afterEach, describe, expect, it } from 'vitest';
import { useStore } from '../store';
import { friendlyError } from './friendlyError';

describe('store and disk failures told in the interface language', () => {
  afterEach(() => useStore.getState().patchSettings({ ui_lang: 'fr' }));
  const DAMAGED_FR = 'La base locale est endommagée : ces données n’ont pas pu être lues.';
  const DAMAGED_EN = 'The local database is damaged: this data could not be read.';
  const full = {
    fr: (d: string) => `Le disque est plein : Quorel n’a pas pu écrire (${d}). Libérez de l’espace, puis réessayez.`,
    en: (d: string) => `The disk is full: Quorel could not write (${d}). Free some space, then try again.`,
  };

  it.each([
    ['en', 'database disk image is malformed', DAMAGED_EN],
    ['fr', 'database disk image is malformed', DAMAGED_FR],
    ['en', 'file is not a database', DAMAGED_EN],
    ['en', 'database or disk is full', full.en('database or disk is full')],
    ['fr', 'database or disk is full', full.fr('database or disk is full')],
    ['en', 'No space left on device', full.en('No space left on device')],
    // the system's French words, under a French locale
    ['fr', 'Aucun espace disponible sur le périphérique', full.fr('Aucun espace disponible sur le périphérique')],
    ['en', 'Aucun espace disponible sur le périphérique', full.en('Aucun espace disponible sur le périphérique')],
  ])('%s: %s', (lang, input, want) => {
    useStore.getState().patchSettings({ ui_lang: lang as 'fr' | 'en' });
    expect(friendlyError(input)).toBe(want);
  });

  it('keeps other failures as they were', () => {
    expect(friendlyError('No such file or directory')).toBe('Modèle introuvable. Ajoutez ou retéléchargez un modèle dans Modèles.');
    expect(friendlyError('disk image')).toBe('disk image');
  });
});
