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

  it('images without vision: alone they are refused, with text files they are counted', async () => {
    await attachPaths(['/d/a.png', '/d/b.jpg']);
    expect(toasts()).toEqual([['info', 'Vision en cours de préparation. Rechargez le modèle, puis réessayez.']]);
    await attachPaths(['/d/a.png', '/d/c.txt', '/d/x.exe']);
    expect(names()).toEqual(['c.txt']);
    expect(toasts().at(-1)).toEqual(['info', '1 image(s) ignorée(s) : modèle sans vision.']);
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
