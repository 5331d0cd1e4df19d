// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { useStore } from '../../store';
import { MODEL } from '../../test/bootFixtures';
import { createFakeBridge, installFakeBridge, type FakeBridge } from '../../test/fakeBridge';
import { resetStore } from '../../test/resetStore';
import { attachPaths, onWindowDrop, openAttachPicker } from './attachments';

let fake: FakeBridge;
const names = () => useStore.getState().attachments.map((a) => a.name);
const toasts = () => useStore.getState().toasts.map((t) => [t.tone, t.message]);
const reads = () => fake.calls.filter((c) => c.cmd === 'read_attachment' || c.cmd === 'ingest_image').map((c) => c.args.path);

beforeEach(() => {
  resetStore();
  useStore.getState().setModels([MODEL]);
  useStore.getState().setScreen('chat');
  fake = installFakeBridge(createFakeBridge({
    model_has_vision: () => false,
    read_attachment: ({ path }) => {
      if (String(path).includes('bad')) throw 'fichier vide';
      if (String(path).includes('scan')) throw 'PDF sans texte extractible (peut-être scanné)';
      return { name: String(path).split('/').pop(), text: `contenu de ${path}`, truncated: false };
    },
  }));
});
afterEach(() => {
  delete window.__QUOREL__;
});

describe('attachment intake', () => {
  it('twelve files: the first ten are read and the limit is told', async () => {
    await attachPaths(Array.from({ length: 12 }, (_, i) => `/d/f${i}.txt`));
    expect(names()).toHaveLength(10);
    expect(toasts()).toEqual([['info', 'Maximum 10 fichiers.']]);
  });

  it('skips a name already attached in any case, without a toast; a read failure names the file', async () => {
    await attachPaths(['/d/Notes.md']);
    await attachPaths(['/e/NOTES.MD', '/d/bad.txt', '/d/ok.txt']);
    expect(names()).toEqual(['Notes.md', 'ok.txt']);
    expect(toasts()).toEqual([['error', '«\u00a0bad.txt\u00a0» est vide : il n’y a rien à lire.']]);
  });

  it('a read failure reads in the interface language', async () => {
    useStore.getState().patchSettings({ ui_lang: 'en' });
    await attachPaths(['/d/rapport-scan.pdf']);
    expect(toasts()).toEqual([['error', '“rapport-scan.pdf” has no text to read (a scanned document?).']]);
  });

  it('images without vision: alone they are refused, with text files they are left out', async () => {
    await attachPaths(['/d/a.png', '/d/b.jpg']);
    expect(toasts()).toEqual([['info', 'Vision en cours de préparation. Rechargez le modèle, puis réessayez.']]);
    await attachPaths(['/d/a.png', '/d/c.txt', '/d/x.exe']);
    expect(names()).toEqual(['c.txt']);
  });

  it('the same drop twice within 1.5 s is read once', async () => {
    onWindowDrop({ type: 'enter', paths: [], position: { x: 0, y: 0 } });
    expect(useStore.getState().dropActive).toBe(true);
    onWindowDrop({ type: 'drop', paths: ['/d/a.txt'], position: { x: 0, y: 0 } });
    expect(useStore.getState().dropActive).toBe(false);
    await new Promise((r) => setTimeout(r, 0));
    onWindowDrop({ type: 'drop', paths: [' /D/A.txt'], position: { x: 0, y: 0 } });
    await new Promise((r) => setTimeout(r, 0));
    expect(reads()).toEqual(['/d/a.txt']);
  });

  it('the picker asks for documents and passes the chosen files on', async () => {
    let asked: unknown;
    fake.dialog.open = (o) => {
      asked = o;
      return Promise.resolve(['/d/p.md']);
    };
    await openAttachPicker();
    expect(asked).toMatchObject({ title: 'Joindre un fichier', multiple: true, filters: [{ name: 'Documents' }] });
    expect((asked as { filters: { extensions: string[] }[] }).filters[0].extensions).toHaveLength(43);
    expect(names()).toEqual(['p.md']);
  });

  it('one picker at a time: a second press while it is open opens none', async () => {
    const open: ((paths: string[] | null) => void)[] = [];
    fake.dialog.open = () => new Promise((resolve) => open.push(resolve));
    const answerAll = () => open.splice(0).forEach((answer) => answer(null));
    const pressed = [openAttachPicker(), openAttachPicker()];
    await new Promise((r) => setTimeout(r, 0));
    expect(open).toHaveLength(1);
    answerAll();
    await Promise.all(pressed);
    const again = openAttachPicker();
    await new Promise((r) => setTimeout(r, 0));
    expect(open).toHaveLength(1);
    answerAll();
    await again;
  });

  it('a file chosen while a reply streams is attached once the reply ends', async () => {
    let answer: (paths: string[] | null) => void = () => {};
    fake.dialog.open = () => new Promise((resolve) => (answer = resolve));
    const picking = openAttachPicker();
    await new Promise((r) => setTimeout(r, 0));
    useStore.getState().setStreaming(true);
    answer(['/d/pendant.txt']);
    await new Promise((r) => setTimeout(r, 10));
    expect(names()).toEqual([]);
    useStore.getState().setStreaming(false);
    await picking;
    expect(names()).toEqual(['pendant.txt']);
  });
});

describe('a refused file is named', () => {
  const VISION = { fr: 'Vision en cours de préparation. Rechargez le modèle, puis réessayez.', en: 'Vision is still preparing. Reload the model, then try again.' };
  const fr = (name: string) => `«\u00a0${name}\u00a0»`;
  const en = (name: string) => `“${name}”`;
  it.each([
    ['a file of a type no reader takes', ['/d/archive.gz'], [], {
      fr: [`Type de fichier non supporté\u00a0: ${fr('archive.gz')}.`],
      en: [`Unsupported file type: ${en('archive.gz')}.`],
    }],
    ['two of them', ['/d/archive.tar.gz', 'C:\\docs\\setup.exe'], [], {
      fr: [`Type de fichier non supporté\u00a0: ${fr('archive.tar.gz')}, ${fr('setup.exe')}.`],
      en: [`Unsupported file type: ${en('archive.tar.gz')}, ${en('setup.exe')}.`],
    }],
    ['one beside a text', ['/d/notes.txt', '/d/archive.gz'], ['notes.txt'], {
      fr: [`1 fichier(s) ignoré(s) (type non supporté)\u00a0: ${fr('archive.gz')}.`],
      en: [`1 file(s) skipped (unsupported type): ${en('archive.gz')}.`],
    }],
    ['an image beside a text, without vision', ['/d/photo.png', '/d/notes.txt'], ['notes.txt'], {
      fr: [`1 image(s) ignorée(s) (modèle sans vision)\u00a0: ${fr('photo.png')}.`],
      en: [`1 image(s) skipped (model has no vision): ${en('photo.png')}.`],
    }],
    ['an image and a file beside a text', ['/d/photo.png', '/d/notes.txt', '/d/x.exe', '/d/y.gz'], ['notes.txt'], {
      fr: [`1 image(s) ignorée(s) (modèle sans vision)\u00a0: ${fr('photo.png')}.`, `2 fichier(s) ignoré(s) (type non supporté)\u00a0: ${fr('x.exe')}, ${fr('y.gz')}.`],
      en: [`1 image(s) skipped (model has no vision): ${en('photo.png')}.`, `2 file(s) skipped (unsupported type): ${en('x.exe')}, ${en('y.gz')}.`],
    }],
    ['an image and a file alone, without vision', ['/d/photo.png', '/d/archive.gz'], [], {
      fr: [VISION.fr, `Type de fichier non supporté\u00a0: ${fr('archive.gz')}.`],
      en: [VISION.en, `Unsupported file type: ${en('archive.gz')}.`],
    }],
  ])('%s', async (_, paths, attached, told) => {
    for (const lang of ['fr', 'en'] as const) {
      useStore.getState().patchSettings({ ui_lang: lang });
      useStore.getState().setAttachments([]);
      useStore.setState({ toasts: [] });
      await attachPaths(paths);
      expect(names(), lang).toEqual(attached);
      expect(toasts(), lang).toEqual(told[lang].map((t) => ['info', t]));
    }
  });
});
