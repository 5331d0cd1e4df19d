// The chat screen in the real window, as a person uses it, against the test double of the
// inference server: the sidebar's conversations and the attachments through the scripted file
// chooser and a drop (--automation only). The chat itself (a typed message and its streamed
// reply, stop, continuation, a message that carries attached files) runs against the real
// server: real/chat_window.test.mjs.
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { hasCommand, installedDataHome, launch, offlineEnv } from './lib.mjs';

let app;

before(async () => {
  const { home } = installedDataHome();
  app = await launch({ env: { XDG_DATA_HOME: home, LANG: 'C.UTF-8', ...offlineEnv } });
  await app.waitFor(() => !!document.querySelector('.app-shell'), 20000);
});
after(async () => app?.close());

const conversations = () => app.run(() => window.__QUOREL__.invoke('list_conversations'));
const titles = async () => (await app.run(() => [...document.querySelectorAll('.conv-row .conv-title')].map((e) => e.textContent))).ok;

test('creates, renames, pins and deletes conversations in the sidebar', async () => {
  await app.click('.sidebar-action', 'Nouvelle discussion');
  await app.waitFor(() => document.querySelectorAll('.conv-row').length === 1);
  assert.deepEqual(await titles(), ['Nouvelle conversation']);
  // Rename through the row's menu.
  await app.click('.conv-options');
  await app.click('.conv-menu-item', 'Renommer');
  await app.waitFor(() => !!document.querySelector('.conv-rename'));
  await app.type('.conv-rename', 'Courses de la semaine');
  await app.key('.conv-rename', 'Enter');
  await app.waitFor(() => document.querySelector('.conv-title')?.textContent === 'Courses de la semaine');
  // A second one, then pin the first: it moves to the pinned section.
  await app.click('.sidebar-action', 'Nouvelle discussion');
  await app.waitFor(() => document.querySelectorAll('.conv-row').length === 2);
  await app.run(() => [...document.querySelectorAll('.conv-row')].find((r) => r.textContent.includes('Courses')).querySelector('.conv-options').click());
  await app.click('.conv-menu-item', 'Épingler');
  await app.waitFor(() => [...document.querySelectorAll('.conv-section-title')].some((e) => e.textContent === 'Épinglées'));
  const stored = (await conversations()).ok;
  assert.equal(stored.find((c) => c.title === 'Courses de la semaine').pinned, true);
  // Delete the pinned one; the other stays.
  await app.run(() => [...document.querySelectorAll('.conv-row')].find((r) => r.textContent.includes('Courses')).querySelector('.conv-options').click());
  await app.click('.conv-menu-item', 'Supprimer');
  await app.waitFor(() => document.querySelectorAll('.conv-row').length === 1);
  assert.deepEqual((await conversations()).ok.map((c) => c.title), ['Nouvelle conversation']);
});

test('the file chooser answers what the test scripted, with the attach filter asked', async () => {
  await app.service('automation.scriptDialog', { answer: ['/tmp/a.txt'] });
  const r = await app.run(() => window.__QUOREL__.dialog.open({ title: 'x', multiple: true }));
  assert.deepEqual(r.ok, ['/tmp/a.txt']);
  const asked = await app.service('automation.lastDialog');
  assert.equal(asked.ok.ok.title, 'x');
});

function textFile(name, content) {
  const dir = mkdtempSync(join(tmpdir(), 'quorel-attach-'));
  const path = join(dir, name);
  writeFileSync(path, content);
  return path;
}

test('attaches a text file with the picker and by a drop, shown as chips', async (t) => {
  if (!(await hasCommand(app, 'read_attachment', { path: '/nonexistent.txt' }))) return t.skip('read_attachment is not in this build');
  const picked = textFile('notes.txt', 'Acheter du pain.\nAppeler Marie.');
  await app.service('automation.scriptDialog', { answer: [picked] });
  await app.click('.btn-attach[aria-label="Joindre un fichier"]');
  await app.waitFor(() => [...document.querySelectorAll('.composer-file-name')].some((e) => e.textContent === 'notes.txt'), 45000);
  const asked = (await app.service('automation.lastDialog')).ok.ok;
  assert.equal(asked.title, 'Joindre un fichier');
  assert.equal(asked.filters[0].extensions.length >= 43, true);
  const dropped = textFile('liste.md', '# Liste\n\n- un\n- deux');
  await app.service('automation.drop', { paths: [dropped] });
  await app.waitFor(() => [...document.querySelectorAll('.composer-file-name')].some((e) => e.textContent === 'liste.md'), 45000);
});
