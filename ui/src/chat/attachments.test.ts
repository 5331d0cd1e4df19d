import { describe, expect, it } from 'vitest';
import { attachmentBudget, buildExcerpt, cutAtBoundary, dropKey, extensionOf, fitAttachments, isImageType, isTextType, pickKeyBlocks } from './attachments';
import type { AttachmentItem } from './envelope';

const text = (name: string, source: string): AttachmentItem => ({ id: name, name, kind: 'text', source, text: source, truncated: false, excerpted: false });

describe('attachment types', () => {
  it.each([
    ['/a/b/notes.MD', 'md', true, false],
    ['C:\\x\\.env', 'env', true, false],
    ['/a/photo.HEIC', 'heic', false, true],
    ['/a.b/Makefile', null, false, false],
    ['/x/archive.tar.gz', 'gz', false, false],
  ])('%s has extension %j', (path, ext, isText, isImage) => {
    expect([extensionOf(path), isTextType(path), isImageType(path)]).toEqual([ext, isText, isImage]);
  });
});

describe('fitting to the context', () => {
  it.each([
    ['8192', 3120],
    ['32768', 13442],
    ['1024', 512],
    ['0', 13442],
    ['x', 13442],
  ])('budget for %s is %i', (size, budget) => {
    expect(attachmentBudget(size)).toBe(budget);
  });

  it('a 100,000-character file at 8192 becomes an excerpt of at most 9,984 characters', () => {
    const source = ('Une phrase de texte ordinaire. '.repeat(30) + '\n\n').repeat(110).slice(0, 100000);
    const fit = fitAttachments([text('gros.txt', source)], '8192', '');
    expect(fit.warned).toBe(true);
    expect(fit.files[0].excerpted).toBe(true);
    const note = '\n\n[Extrait : document trop long pour le contexte actuel (100\u202f000 car.)]';
    expect(fit.files[0].text.endsWith(note)).toBe(true);
    expect(fit.files[0].text.length - note.length).toBeLessThanOrEqual(9984 + 20);
  });

  it('at 32768 a file of 43,014 characters is sent whole', () => {
    const fit = fitAttachments([text('a.txt', 'x'.repeat(43014))], '32768', '');
    expect(fit.warned).toBe(false);
    expect(fit.files[0].text.length).toBe(43014);
    expect(fitAttachments([text('a.txt', 'x'.repeat(43015))], '32768', '').warned).toBe(true);
  });

  it('puts images after text files and counts 256 tokens for each', () => {
    const img: AttachmentItem = { ...text('i.png', ''), kind: 'image' };
    const fit = fitAttachments([img, text('a.txt', 'x'.repeat(32))], '32768', '');
    expect(fit.files.map((f) => f.name)).toEqual(['a.txt', 'i.png']);
    expect(fit.tokens).toBe(10 + 256);
  });
});

describe('excerpts', () => {
  it('returns a short text trimmed', () => {
    expect(buildExcerpt('  court \r\n', 100)).toBe('court');
  });

  it('keeps headings as key blocks, in text order', () => {
    const [p1, h, p2, step] = ['p'.repeat(40), '## ' + 't'.repeat(37), 'q'.repeat(40), '1. ' + 'e'.repeat(37)];
    const t = [p1, h, p2, step].join('\n\n');
    expect(pickKeyBlocks(t, 100)).toBe(`${h}\n\n${step}`);
    expect(pickKeyBlocks(t, 80)).toBe(h);
    expect(pickKeyBlocks(t, 400)).toBe(t);
    expect(pickKeyBlocks(t, 79)).toBe('');
  });

  it('cuts at a boundary from the start and from the end', () => {
    expect(cutAtBoundary('un deux trois quatre cinq', 16)).toBe('un deux trois');
    expect(cutAtBoundary('Fin. Début de la suite', 20, true)).toBe('. Début de la suite'.trim());
  });

  it('never splits a surrogate pair at the head cut', () => {
    expect(cutAtBoundary('😀😀😀', 3)).toBe('😀');
  });
});

describe('drops', () => {
  it('keys a drop by its sorted, folded paths', () => {
    expect(dropKey([' /B/x.txt', 'C:\\A\\y.md', ''])).toBe('/b/x.txt\0c:/a/y.md');
  });
});
