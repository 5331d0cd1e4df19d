import { describe, expect, it } from 'vitest';
import type { SourceHit } from '../types';
import {
  extractFolderTarget, folderAliases, listingHits, listingNote, localFactsBlock, lookupWords, mergeSourceHits,
  shouldListFolder, shouldSearchFiles, shouldSearchWeb, webSourcesBlock,
} from './lookup';

const hit = (id: string, kind = 'file', path?: string): SourceHit => ({
  kind, id, conversation_id: null, project_id: null, title: `T${id}`, snippet: `S${id}`, ...(path ? { path } : {}),
});
const both = { projectHasFolders: false, hasIndexedSources: true };

describe('folder targets', () => {
  it.each([
    ["Qu'y a-t-il dans mon bureau ?", { folderName: 'bureau' }],
    ['Liste "~/Projets/site"', { folderName: 'Projets' }],
    ["Liste '/Users/anne/Documents/'", { pathPrefix: '/Users/anne/Documents' }],
    ['regarde ~/Musique.', { folderName: 'Musique' }],
    ['ouvre C:\\Users\\anne\\Notes\\, merci', { pathPrefix: 'C:\\Users\\anne\\Notes' }],
    ['les fichiers de /home/anne/rapports ?', { pathPrefix: '/home/anne/rapports' }],
    ['le dossier Factures stp', { folderName: 'Factures' }],
    ['what is in my Downloads', { folderName: 'Downloads' }],
    ['bonjour', null],
    ['/etc/passwd', null],
    // a web address is never a folder, and a drive letter starts a word and a path
    ['Résume https://www.service-public.fr/particuliers', null],
    ['lis https://exemple.fr/home/anne/docs stp', null],
    ['le format 16:9/10', null],
    ['le disque C: est plein', null],
    ['vide C:\\ stp', null],
    ['dans D:/Projets merci', { pathPrefix: 'D:/Projets' }],
    // only the last segment stops, and a period only where it ends a sentence
    ['regarde /opt/app.v2/conf', { pathPrefix: '/opt/app.v2/conf' }],
    ['les fichiers de /home/anne/photos.2024', { pathPrefix: '/home/anne/photos.2024' }],
    ['lis /home/anne/rapport.pdf, merci', { pathPrefix: '/home/anne/rapport.pdf' }],
    ['regarde /home/anne/docs.', { pathPrefix: '/home/anne/docs' }],
    ['regarde /home/anne/docs... puis', { pathPrefix: '/home/anne/docs' }],
    ['ouvre /Users/anne/Mes Documents/Factures stp', { pathPrefix: '/Users/anne/Mes Documents/Factures' }],
    ['compare /home/anne/a et /home/anne/b', { pathPrefix: '/home/anne/a' }],
    ['ouvre D:\\Projets\\app.v2\\conf.', { pathPrefix: 'D:\\Projets\\app.v2\\conf' }],
    ['ouvre \\\\nas\\partage\\photos.2024 ?', { pathPrefix: '\\\\nas\\partage\\photos.2024' }],
    ['regarde ~/photos.2024/x', { folderName: 'photos.2024' }],
  ])('%j targets %j', (text, target) => {
    expect(extractFolderTarget(text)).toEqual(target);
  });

  it('maps a folder to its aliases', () => {
    expect(folderAliases('bureau')).toEqual(['Bureau', 'Desktop', 'Escritorio', 'Schreibtisch']);
    expect(folderAliases('Mes documents')).toEqual(['Documents', 'Mes Documents', 'My Documents']);
    expect(folderAliases('Factures')).toEqual(['Factures']);
  });
});

describe('when to look in the files', () => {
  it.each([
    ["Qu'y a-t-il dans mon bureau ?", true, false],
    ['bonjour', false, false],
    ['ok merci pour le fichier', false, false],
    ['ok merci pour le fichier, je le relirai demain matin tranquillement', false, true],
    ['Résume le document sur la TVA', false, true],
    ['Tu as accès à quels dossiers ?', false, false],
    ['Montre les fichiers', true, false],
    ['Que dit https://exemple.fr/guide ?', false, false],
    ['Search my files: what is the budget of project Orion?', false, true],
    ['Which of my folders holds the Orion budget?', false, true],
    ['Cherche dans mes fichiers : quel est le budget du projet Orion ?', false, true],
  ])('%j lists %s, searches %s', (text, list, search) => {
    expect([shouldListFolder(text), shouldSearchFiles(text, both)]).toEqual([list, search]);
  });

  // Natural questions about the user's documents, and the words their full-text side asks for.
  it.each([
    ['Que disent mes documents sur le plombier ?', ['plombier']],
    ['Cherche la facture du plombier', ['facture', 'plombier']],
    ["Qu'est-ce que mes fichiers disent de la facture du plombier ?", ['facture', 'plombier']],
    ['Retrouve le devis du plombier dans mes documents', ['devis', 'plombier']],
    ['Résume les PDF sur la rénovation de la cuisine', ['rénovation', 'cuisine']],
    ['Mes documents parlent-ils du plombier ?', ['plombier']],
    ["What do my documents say about the plumber's invoice?", ['plumber', 'invoice']],
    ['Find the plumber invoice in my files', ['plumber', 'invoice']],
    ['Search my files for the Plombier and the plombier', ['Plombier']],
  ])('%j searches the files for %j', (text, words) => {
    expect(shouldSearchFiles(text, both)).toBe(true);
    expect(lookupWords(text)).toEqual(words);
  });

  it('searches nothing without indexed sources or folders, and project words need 40 characters', () => {
    expect(shouldSearchFiles('Résume le document', { projectHasFolders: false, hasIndexedSources: false })).toBe(false);
    const project = { projectHasFolders: true, hasIndexedSources: true };
    expect(shouldSearchFiles('Que dit le contrat de bail ?', project)).toBe(false);
    expect(shouldSearchFiles('Que dit le contrat de bail sur la durée du préavis ?', project)).toBe(true);
  });
});

describe('when to search the web', () => {
  it.each([
    ["Quel est le prix du cuivre aujourd'hui ?", true],
    ['Explique-moi la photosynthèse en 2024', false],
    ['cherche les horaires du musée', true],
    ['cherche ça', false],
    ['Écris un poème sur la mer demain', false],
    ['Qui est le président du Brésil ?', true],
    ['Comment faire une tarte aux pommes ?', false],
    ['Les résultats des élections 2031', true],
  ])('%j: %s', (text, want) => {
    expect(shouldSearchWeb(text)).toBe(want);
  });

  it.each([
    ["What's the weather in Paris today?", true],
    ['search the latest release of GTK', true],
    ['Search for flights to Lisbon', true],
    ['Can you look up the opening hours of the Louvre?', true],
    ['Find this on the web: GTK 4.16 changes', true],
    ['What is the price of copper?', true],
    ['Who is the prime minister of Canada?', true],
    ['Latest news about the election', true],
    // as in French: a request about a text of the user's, a story, or a bare verb asks no web
    ['Explain photosynthesis in 2024', false],
    ['Write a poem about the sea today', false],
    ['Summarize this document about the news', false],
    ['How do I bake an apple pie?', false],
    ['How does a binary search work?', false],
    ['search it', false],
  ])('in English, %j: %s', (text, want) => {
    expect(shouldSearchWeb(text)).toBe(want);
  });
});

describe('context blocks', () => {
  it('two pins and three content hits give facts from the pins first', () => {
    const merged = mergeSourceHits([hit('p1'), hit('p2')], [hit('c1'), hit('p1'), hit('c2')]);
    expect(merged.map((h) => h.id)).toEqual(['p1', 'p2', 'c1']);
  });

  it('labels file facts in the interface language', () => {
    const block = localFactsBlock([hit('1', 'file', '/d/a.txt'), hit('2', 'message')], 'en');
    expect(block.split('\n').slice(1, 5)).toEqual(['1. File - T1 (/d/a.txt)', 'S1', '', '2. T2']);
    expect(localFactsBlock([], 'fr')).toBe('');
  });

  it('a listing of 45 files shows 40 lines and the rest', () => {
    const files = Array.from({ length: 40 }, (_, i) => ({ id: `f${i}`, name: `n${i}.txt`, path: `/b/n${i}.txt` }));
    const note = listingNote({ files, total: 45, label: 'Bureau' });
    const lines = note.split('\n');
    expect(lines[0]).toBe('Fichiers indexés dans « Bureau » (45) :');
    expect(lines[40]).toBe('40. n39.txt (/b/n39.txt)');
    expect(lines[41]).toBe('… et 5 autre(s) fichier(s) indexé(s).');
    expect(listingHits({ files, total: 45, label: '' }).map((h) => [h.id, h.snippet])).toEqual([
      ['f0', 'Fichier indexé dans ce dossier'], ['f1', 'Fichier indexé dans ce dossier'], ['f2', 'Fichier indexé dans ce dossier'],
    ]);
    expect(listingNote({ files: [], total: 0, label: '' })).toBe('');
  });

  it('writes web sources with their addresses', () => {
    expect(webSourcesBlock([{ title: 'A', url: 'https://a.example', snippet: 's' }]).split('\n').slice(0, 4)).toEqual([
      'Sources web (prioritaires pour cette réponse) :', '1. A', '   https://a.example', '   s',
    ]);
  });
});
