// What the user does while a turn or a compaction runs, in the real window against the scripted
// test double of the inference server: deleting the conversation whose reply streams, moving the
// context slider during a reply, sending during a compaction, renaming during the first reply,
// sending while an edit waits for its web search. Nothing strands the composer, loses a reply or
// puts a message where the model no longer sees it. The double records every request it gets.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { pause } from './lib.mjs';
import { scriptedApp, toastsShown } from './scripted_app.mjs';

const pages = [];
after(() => {
  for (const page of pages) page.close();
});

/** A reply that streams three words, then holds for half a minute before the rest. */
const HELD_REPLY = { chunks: Array.from({ length: 12 }, (_, i) => `mot${i} `), stall_after: 3, stall_ms: 30000 };

const userTexts = (request) => request.body.messages.filter((m) => m.role === 'user').map((m) => m.content);

async function newConversation(app) {
  await app.click('.sidebar-action', 'Nouvelle discussion');
  await app.waitFor(() => !!document.querySelector('.conv-row.active'));
}

const sendReady = () => { const b = document.querySelector('.btn-send'); return !!b && !b.disabled && !b.classList.contains('is-stop'); };

/** Types `text` and presses Enter once the composer takes it. */
async function send(app, text) {
  await app.type('.composer-input', text);
  await app.waitFor(sendReady, 30000);
  await app.key('.composer-input', 'Enter');
}

/** The open thread's last reply holds `text`. */
const replyShows = (app, text, ms = 30000) =>
  app.waitFor((t) => [...document.querySelectorAll('.message-assistant')].at(-1)?.textContent.includes(t), ms, text);
const settled = (app) => app.waitFor(() => !document.querySelector('.btn-send.is-stop') && !document.querySelector('.message.is-streaming'), 60000);

async function rowMenu(app, item) {
  await app.click('.conv-row.active .conv-options');
  await app.click('.conv-menu-item', item);
}

test('deleting the conversation whose reply streams stops the reply and frees the composer', async (t) => {
  const { app } = await scriptedApp(t, [HELD_REPLY, { chunks: ['Deuxième réponse.'] }]);
  await newConversation(app);
  await send(app, 'Bonjour');
  await replyShows(app, 'mot2');
  await rowMenu(app, 'Supprimer');
  await app.waitFor(() => document.querySelectorAll('.conv-row').length === 0);
  // The held reply would end half a minute later: the composer is free long before.
  await app.waitFor(() => !document.querySelector('.btn-send.is-stop'), 10000);
  await send(app, 'Encore une question');
  await replyShows(app, 'Deuxième réponse.');
  assert.deepEqual((await app.invoke('list_conversations')).ok.map((c) => c.title), ['Encore une question']);
});

test('moving the context slider during a reply stops the reply, keeps its text and restarts the server', async (t) => {
  const { app, recorded } = await scriptedApp(t, [HELD_REPLY]);
  await newConversation(app);
  const conversation = await app.run(() => document.querySelector('.conv-row.active').dataset.conversationId);
  await send(app, 'Raconte une histoire');
  await replyShows(app, 'mot2');
  const starts = () => recorded().filter((r) => r.event === 'start');
  const before = starts().length;
  await app.click('.sidebar-footer .sidebar-action');
  await app.click('.settings-nav-item', 'Assistant');
  await app.waitFor(() => !!document.querySelector('.settings-slider'));
  const position = Number(await app.run(() => document.querySelector('.settings-slider').value).then((r) => r.ok));
  await app.fill('.settings-slider', String(position === 5 ? 4 : position + 1));
  for (let i = 0; i < 600 && starts().length <= before; i++) await pause(100);
  assert.ok(starts().length > before, 'the server restarts with the new context size');
  await app.waitFor(async () => (await window.__QUOREL__.invoke('runtime_status')).ready, 60000);
  await app.click(`.conv-row[data-conversation-id="${conversation.ok}"] .conv-select`);
  await app.waitFor(() => !!document.querySelector('.message-resume'), 30000);
  const stored = (await app.invoke('list_messages', { conversationId: conversation.ok })).ok;
  const reply = stored.find((m) => m.role === 'assistant');
  assert.ok(reply && reply.content.startsWith('mot0 mot1 mot2') && /(\.\.\.|…)$/.test(reply.content), JSON.stringify(stored));
  const shown = await toastsShown(app);
  assert.ok(!shown.some((t) => /connexion|serveur/i.test(t)), JSON.stringify(shown));
});

test('a message typed during a compaction waits for it and then reaches the model after the summary', async (t) => {
  const { app, streamed } = await scriptedApp(t, [
    { chunks: ['Bonjour, enchanté.'] },
    { delay_ms: 8000, chunks: ["L'utilisateur a salué l'assistant."] },
    { chunks: ['C’est noté.'] },
    { chunks: ['Vous vous appelez Zoé.'] },
  ]);
  await newConversation(app);
  await send(app, 'Bonjour');
  await replyShows(app, 'Bonjour, enchanté.');
  await settled(app);
  await app.waitFor(() => !document.querySelector('.btn-compact')?.disabled);
  await app.click('.btn-compact');
  await app.waitFor(() => !!document.querySelector('.btn-compact.is-spin'));
  await app.type('.composer-input', 'Retiens que je m’appelle Zoé.');
  await app.key('.composer-input', 'Enter');
  await pause(500);
  if (process.env.E2E_SHOTS) await app.screenshot(join(process.env.E2E_SHOTS, 'composer-waits-for-compaction-fr.png'));
  const waiting = (await app.run(() => {
    const b = document.querySelector('.btn-send');
    return { draft: document.querySelector('.composer-input').value, disabled: b.disabled, title: b.title, users: document.querySelectorAll('.message-user').length };
  })).ok;
  assert.deepEqual(waiting, { draft: 'Retiens que je m’appelle Zoé.', disabled: true, title: 'Compactage du contexte…', users: 1 });
  await app.waitFor(() => !!document.querySelector('.context-break'), 30000);
  await app.waitFor(sendReady, 30000);
  await app.key('.composer-input', 'Enter');
  await replyShows(app, 'C’est noté.');
  await settled(app);
  await send(app, 'Comment je m’appelle ?');
  await replyShows(app, 'Vous vous appelez Zoé.');
  const last = streamed().at(-1);
  assert.deepEqual(userTexts(last), ['Retiens que je m’appelle Zoé.', 'Comment je m’appelle ?']);
  assert.match(last.body.messages[0].content, /L'utilisateur a salué l'assistant\./);
  assert.ok(!(await toastsShown(app)).some((t) => /aucun message/i.test(t)));
});

test('a rename typed during the first reply wins over the automatic title', async (t) => {
  const { app } = await scriptedApp(t, [{ chunks: ['Voici ', 'une ', 'réponse ', 'complète.'], stall_after: 2, stall_ms: 4000 }]);
  await newConversation(app);
  await send(app, 'Bonjour tout le monde');
  await replyShows(app, 'une');
  await rowMenu(app, 'Renommer');
  await app.waitFor(() => !!document.querySelector('.conv-rename'));
  await app.type('.conv-rename', 'Mon titre à moi');
  await replyShows(app, 'complète.');
  await settled(app);
  await pause(1500);  // the automatic title would have come by now
  assert.equal((await app.run(() => document.querySelector('.conv-rename')?.value)).ok, 'Mon titre à moi');
  await app.key('.conv-rename', 'Enter');
  await app.waitFor(() => document.querySelector('.conv-row.active .conv-title')?.textContent === 'Mon titre à moi');
  await pause(500);
  assert.deepEqual((await app.invoke('list_conversations')).ok.map((c) => c.title), ['Mon titre à moi']);
});

test('a send while an edit waits for its web search is refused: the edit runs alone and gets its reply', async (t) => {
  let searches = 0;
  const page = createServer((req, res) => {
    searches += 1;
    setTimeout(() => res.writeHead(200, { 'content-type': 'text/html' }).end('<html><body></body></html>'), 5000);
  });
  pages.push(page);
  await new Promise((r) => page.listen(0, '127.0.0.1', r));
  const base = `http://127.0.0.1:${page.address().port}`;
  const { app, streamed } = await scriptedApp(t, [{ chunks: ['Bonjour !'] }, { chunks: ['Le musée ouvre à 10 h.'] }], {
    env: { QUOREL_WEB_SEARCH_URL: base, QUOREL_WEB_SEARCH_SITE_URL: base },
  });
  await newConversation(app);
  await app.click('.btn-attach[aria-label="Recherche web en pause"]');
  await app.waitFor(() => !!document.querySelector('.btn-attach.is-web-on'));
  await send(app, 'Bonjour');
  await replyShows(app, 'Bonjour !');
  await settled(app);
  await app.click('.message-user .message-action[aria-label="Modifier le message"]');
  await app.waitFor(() => !!document.querySelector('.message-edit-input'));
  await app.fill('.message-edit-input', 'cherche les horaires du musée');
  await app.click('.message-edit-send');
  for (let i = 0; i < 300 && searches === 0; i++) await pause(50);
  assert.equal(searches, 1, 'the edit searches the web');
  await app.type('.composer-input', 'Autre question');
  await app.key('.composer-input', 'Enter');
  await pause(300);
  if (process.env.E2E_SHOTS) await app.screenshot(join(process.env.E2E_SHOTS, 'edit-waits-for-its-search-fr.png'));
  // The edit's turn shows as running: the composer offers Stop and keeps the draft.
  const during = (await app.run(() => ({ stop: !!document.querySelector('.btn-send.is-stop'), draft: document.querySelector('.composer-input').value }))).ok;
  assert.deepEqual(during, { stop: true, draft: 'Autre question' });
  await replyShows(app, 'Le musée ouvre à 10 h.');
  await settled(app);
  assert.equal(streamed().length, 2);
  assert.deepEqual(userTexts(streamed().at(-1)), ['cherche les horaires du musée']);
  const conversation = await app.run(() => document.querySelector('.conv-row.active').dataset.conversationId);
  const stored = (await app.invoke('list_messages', { conversationId: conversation.ok })).ok;
  assert.deepEqual(stored.map((m) => [m.role, m.content]), [['user', 'cherche les horaires du musée'], ['assistant', 'Le musée ouvre à 10 h.']]);
});
