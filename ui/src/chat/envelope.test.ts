import { describe, expect, it } from 'vitest';
import { attachmentPreview, buildAttachEnvelope, editAttachEnvelope, parseAttachEnvelope, type AttachmentItem } from './envelope';

const text = (name: string, body: string, o: Partial<AttachmentItem> = {}): AttachmentItem => ({
  id: name, name, kind: 'text', source: body, text: body, truncated: false, excerpted: false, ...o,
});
const image = (name: string): AttachmentItem => ({
  id: name, name, kind: 'image', source: '', text: '', truncated: false, excerpted: false, path: `/att/${name}`, mime: 'image/jpeg', imageUrl: 'data:x',
});

describe('attach envelope', () => {
  it('stores a text without attachments as the trimmed text alone', () => {
    expect(buildAttachEnvelope('  bonjour \n', [])).toBe('bonjour');
  });

  it('writes and reads back a short file with a one-word message', () => {
    const content = buildAttachEnvelope(' mot ', [text('note.txt', 'Ligne 1\nLigne 2')]);
    expect(content).toBe(
      '<!--quorel:attach:v1-->\n{"files":[{"name":"note.txt","kind":"text","truncated":false,"excerpted":false,"preview":"Ligne 1\\nLigne 2"}],"body":"mot"}\n' +
        '<!--quorel:llm-->\nPièces jointes :\n\n## note.txt\n\nLigne 1\nLigne 2\n\n---\n\nmot',
    );
    const parsed = parseAttachEnvelope(content);
    expect(parsed.body).toBe('mot');
    expect(parsed.files).toEqual([{ name: 'note.txt', kind: 'text', truncated: false, excerpted: false, preview: 'Ligne 1\nLigne 2' }]);
    expect(parsed.modelText).toBe('Pièces jointes :\n\n## note.txt\n\nLigne 1\nLigne 2\n\n---\n\nmot');
  });

  it('puts text files ahead of images and marks excerpts in the heading', () => {
    const content = buildAttachEnvelope('', [image('a.jpg'), text('long.md', 'abc', { excerpted: true }), image('b.png')]);
    expect(parseAttachEnvelope(content).modelText).toBe(
      'Pièces jointes :\n\n## long.md (extrait)\n\nabc\n\n## a.jpg\n\n[Image jointe]\n\n## b.png\n\n[Image jointe]',
    );
    expect(parseAttachEnvelope(content).files[1]).toMatchObject({ name: 'a.jpg', kind: 'image', mime: 'image/jpeg', imagePath: '/att/a.jpg', preview: '' });
  });

  it.each([
    ['plain text', 'bonjour'],
    ['invalid JSON', '<!--quorel:attach:v1-->\n{nope\n<!--quorel:llm-->\ntexte'],
    ['no model marker', '<!--quorel:attach:v1-->\n{"files":[]}'],
  ])('%s reads as the whole content', (_, content) => {
    expect(parseAttachEnvelope(content)).toEqual({ files: [], body: content, modelText: content });
  });

  it('takes a missing preview from the file section and defaults odd entries', () => {
    const content = '<!--quorel:attach:v1-->\n{"files":[{"name":"a.txt"},{}],"body":5}\n<!--quorel:llm-->\nPièces jointes :\n\n## a.txt (tronqué)\n\nContenu A\n## b';
    const parsed = parseAttachEnvelope(content);
    expect(parsed.files.map((f) => [f.name, f.kind, f.preview])).toEqual([['a.txt', 'text', 'Contenu A'], ['fichier', 'text', '']]);
    expect(parsed.body).toBe('');
  });

  it('an edit keeps the sections and replaces the body', () => {
    const old = buildAttachEnvelope('ancien', [text('a.txt', 'avant\n\n---\n\nx')]);
    expect(parseAttachEnvelope(editAttachEnvelope(old, ' nouveau ')).modelText).toBe('Pièces jointes :\n\n## a.txt\n\navant\n\n---\n\nx\n\n---\n\nnouveau');
    expect(parseAttachEnvelope(editAttachEnvelope(old, '')).modelText).toBe('Pièces jointes :\n\n## a.txt\n\navant\n\n---\n\nx');
    expect(parseAttachEnvelope(editAttachEnvelope(old, 'n')).body).toBe('n');
  });

  it('an edit of a plain message gives the new text, blank sends nothing', () => {
    expect(editAttachEnvelope('vieux', '  neuf ')).toBe('neuf');
    expect(editAttachEnvelope('vieux', '   ')).toBe('');
  });

  it('cuts a long preview at 8000 and never inside a surrogate pair', () => {
    expect(attachmentPreview('x'.repeat(9000))).toBe('x'.repeat(8000) + '\n\n[…]');
    const cut = attachmentPreview('x'.repeat(7999) + '😀' + 'y'.repeat(10));
    expect(cut).toBe('x'.repeat(7999) + '\n\n[…]');
  });
});
