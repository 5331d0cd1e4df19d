// The chat screen in the real window, as a person uses it: the sidebar's conversations, the
// composer, a reply streamed by the inference server (the test double, or the real server when
// QUOREL_TEST_LLAMA_SERVER and QUOREL_TEST_CHAT_MODEL are set), stop, continuation, and
// attachments through the scripted file chooser and a drop (--automation only).
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { hasCommand, installedDataHome, launch, offlineEnv } from './lib.mjs';

let app;
let chatReady = false;
// The real server serves only the chat steps; the sidebar and attachment steps use the double.
const real = process.env.E2E_CHAT === '1' && process.env.QUOREL_TEST_LLAMA_SERVER && process.env.QUOREL_TEST_CHAT_MODEL;

before(async () => {
  const { home } = installedDataHome(real ? { server: process.env.QUOREL_TEST_LLAMA_SERVER, model: process.env.QUOREL_TEST_CHAT_MODEL } : {});
  app = await launch({ env: { XDG_DATA_HOME: home, LANG: 'C.UTF-8', ...offlineEnv } });
  await app.waitFor(() => !!document.querySelector('.app-shell'), 20000);
  // The chat command landed after these tests were last run against it: its end-to-end steps
  // run only when asked (E2E_CHAT=1) until they have been seen green.
  chatReady = process.env.E2E_CHAT === '1' && await hasCommand(app, 'chat_stream');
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

test('attaches a text file with the picker and by a drop; the message carries the envelope', async (t) => {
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
  if (!chatReady) return t.skip('the chat steps run with E2E_CHAT=1: the send is not checked');
  await app.type('.composer-input', 'Résume ces fichiers.');
  await app.key('.composer-input', 'Enter');
  await app.waitFor(async () => {
    const id = window.__QUOREL__ && document.querySelector('.conv-row.active')?.dataset.conversationId;
    if (!id) return false;
    const list = await window.__QUOREL__.invoke('list_messages', { conversationId: id });
    return list.some((m) => m.role === 'user' && m.content.startsWith('<!--quorel:attach:v1-->'));
  }, 30000);
  await app.waitFor(() => !!document.querySelector('.message-assistant .md') && !document.querySelector('.message.is-streaming'), 60000);
  const files = await app.run(() => [...document.querySelectorAll('.message-user .message-file')].map((e) => e.textContent));
  assert.deepEqual(files.ok, ['notes.txt', 'liste.md']);
});

test('a typed message streams a reply that is stored', async (t) => {
  if (!chatReady) return t.skip('the chat steps run with E2E_CHAT=1');
  await app.click('.sidebar-action', 'Nouvelle discussion');
  await app.type('.composer-input', 'Bonjour, qui es-tu ?');
  await app.key('.composer-input', 'Enter');
  await app.waitFor(() => !!document.querySelector('.message-assistant .md') && !document.querySelector('.message.is-streaming'), 60000);
  const shown = (await app.text('.message-assistant .md')).trim();
  assert.notEqual(shown, '');
  const stored = await app.run(async () => {
    const id = document.querySelector('.conv-row.active').dataset.conversationId;
    return (await window.__QUOREL__.invoke('list_messages', { conversationId: id })).map((m) => [m.role, m.content]);
  });
  assert.equal(stored.ok[0][0], 'user');
  assert.equal(stored.ok.at(-1)[0], 'assistant');
  assert.ok(stored.ok.at(-1)[1].trim().length > 0);
});
