import { describe, expect, it } from 'vitest';
import type { SourceHit } from '../../types';
import { hitTitle } from './hitTexts';

const hit = (kind: SourceHit['kind'], title: string) => ({ kind, title, snippet: '' }) as SourceHit;

describe('a hit’s title in the interface language', () => {
  it.each([
    ['message', 'Nouvelle conversation (Vous)', 'Nouvelle conversation (Vous)', 'New conversation (You)'],
    ['message', 'New conversation (Assistant)', 'Nouvelle conversation (Assistant)', 'New conversation (Assistant)'],
    ['message', 'Vacances (Système)', 'Vacances (Système)', 'Vacances (System)'],
    ['message', 'Nouvelle conversation sur le jardin (Vous)', 'Nouvelle conversation sur le jardin (Vous)', 'Nouvelle conversation sur le jardin (You)'],
    ['conversation', 'Nouvelle conversation', 'Nouvelle conversation', 'New conversation'],
    ['conversation', 'Mes réunions (Vous)', 'Mes réunions (Vous)', 'Mes réunions (Vous)'],
  ] as const)('%s %j', (kind, title, fr, en) => {
    expect(hitTitle(hit(kind, title), 'fr')).toBe(fr);
    expect(hitTitle(hit(kind, title), 'en')).toBe(en);
  });
});
