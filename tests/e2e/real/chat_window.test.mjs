// The chat in the real window against the real llama-server and the tiny chat model, as a
// person uses it: a typed message sent with Enter, the reply streamed, continued and stored; a
// stop mid-reply that keeps the text, and a message sent at once after it; a message with an attached file. The server runs behind a
// stand-in that caps each completion's max_tokens (the application's smallest setting is 1024,
// and every cut reply is continued up to 8 passes, then up to 8 calls by the page): a cap of 2
// makes every pass end on "length", so the continuation runs in full within seconds; a larger
// cap with the end of text ignored, relayed slowly, gives the stop a reply to land in. The real server runs on two threads: on all
// cores it crawls whenever other work holds one. The stand-in records each request and whether it
// carried the spawn's key.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { installedDataHome, launch, offlineEnv, seedSetting } from '../lib.mjs';

const server = process.env.QUOREL_TEST_LLAMA_SERVER;
const model = process.env.QUOREL_TEST_CHAT_MODEL;
const standIn = process.env.E2E_CAPPED_SERVER;
let app;
let controlFile;
let recordFile;

before(async () => {
  if (!server || !model || !standIn) return;
  const seeded = installedDataHome({ server: standIn, libDir: dirname(server), model });
  // The smallest context the settings offer, on the CPU, with the precise sampling preset.
  seedSetting(seeded.data, 'context_size', '8192');
  seedSetting(seeded.data, 'gpu_mode', 'cpu');
  seedSetting(seeded.data, 'temperature', '0.2');
  seedSetting(seeded.data, 'top_p', '0.85');
  controlFile = join(seeded.home, 'completion-body.json');
  recordFile = join(seeded.home, 'chat-requests.jsonl');
  app = await launch({
    env: {
      XDG_DATA_HOME: seeded.home, LANG: 'C.UTF-8', ...offlineEnv,
      QUOREL_CAPPED_SERVER: server, QUOREL_CAPPED_THREADS: '2', QUOREL_CAPPED_MAX_TOKENS: '2',
      QUOREL_CAPPED_BODY_FILE: controlFile, QUOREL_CAPPED_RECORD: recordFile,
    },
  });
  await app.waitFor(() => !!document.querySelector('.app-shell'), 60000);
  // The page loads the default model at start; a message sent meanwhile is not taken.
  await app.waitFor(async () => (await window.__QUOREL__.invoke('runtime_status')).ready, 120000);
  await app.run(() => {
    window.__chat = [];
    for (const name of ['chat:start', 'chat:done', 'chat:error']) {
      window.__QUOREL__.listen(name, (payload) => window.__chat.push({ name, payload }));
    }
  });
});
after(async () => app?.close());

const skipped = (t) => !app && t.skip('QUOREL_TEST_LLAMA_SERVER, QUOREL_TEST_CHAT_MODEL and E2E_CAPPED_SERVER are not set');

// The streamed requests recorded since `from` (the start's one-token warm-up left out).
function requestsFrom(from) {
  return readFileSync(recordFile, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l))
    .filter((r) => r.body && r.body.stream).slice(from);
}
const recordedCount = () => { try { return requestsFrom(0).length; } catch { return 0; } };

const settled = () => !!document.querySelector('.message-assistant .md') && !document.querySelector('.message.is-streaming') &&
  !document.querySelector('.btn-send.is-stop');
const activeMessages = () => app.run(async () => {
  const id = document.querySelector('.conv-row.active').dataset.conversationId;
  return window.__QUOREL__.invoke('list_messages', { conversationId: id });
});
const eventsOf = async (messageId) => (await app.run(() => window.__chat)).ok.filter((e) => e.payload.message_id === messageId);

async function newConversation() {
  await app.click('.sidebar-action', 'Nouvelle discussion');
  await app.waitFor(() => !!document.querySelector('.conv-row.active'));
}

// Types `text` and presses Enter once the composer takes it; resolves when the message shows.
async function send(text) {
  await app.type('.composer-input', text);
  await app.waitFor(() => { const b = document.querySelector('.btn-send'); return !!b && !b.disabled && !b.classList.contains('is-stop'); }, 60000);
  await app.key('.composer-input', 'Enter');
  await app.waitFor(() => !!document.querySelector('.message-user'), 30000);
}

test('a typed message streams a reply that is continued after the small budget and stored', async (t) => {
  if (skipped(t)) return;
  // The model writes to the cap, so every request ends for its length, never by its own stop.
  writeFileSync(controlFile, JSON.stringify({ max_tokens: 2, ignore_eos: true }));
  const before = recordedCount();
  await newConversation();
  await send('Bonjour, qui es-tu ?');
  // The reply shows while it streams, then settles once the page stops continuing it.
  await app.waitFor(() => (document.querySelector('.message-assistant .md')?.textContent ?? '').trim() !== '', 120000);
  await app.waitFor(settled, 240000);
  const shown = (await app.text('.message-assistant .md')).trim();
  assert.notEqual(shown, '');
  const stored = (await activeMessages()).ok;
  assert.deepEqual(stored.map((m) => m.role), ['user', 'assistant']);
  assert.equal(stored[0].content, 'Bonjour, qui es-tu ?');
  const reply = stored[1];
  assert.ok(reply.content.trim().length > 0);

  const events = await eventsOf(reply.id);
  assert.equal(events.filter((e) => e.name === 'chat:error').length, 0, JSON.stringify(events));
  const starts = events.filter((e) => e.name === 'chat:start');
  const dones = events.filter((e) => e.name === 'chat:done');
  // Every pass ends on the cap: the native side continues within a call, the page with further calls.
  assert.ok(starts.length >= 2, `the cut reply was not continued by the page: ${JSON.stringify(events)}`);
  assert.equal(dones.length, starts.length);
  assert.ok(dones.every((e) => e.payload.cancelled === false));
  assert.ok(dones.slice(0, -1).every((e) => e.payload.truncated === true));
  // The stored reply is the last call's text (the page may have trimmed a trailing ellipsis).
  const last = dones.at(-1).payload.content;
  assert.ok(last === reply.content || last.replace(/(\.\.\.|…)\s*$/, '').trimEnd() === reply.content, `${last} / ${reply.content}`);

  const requests = requestsFrom(before);
  assert.ok(requests.length > starts.length, 'no pass was continued within a call');
  assert.ok(requests.every((r) => r.authorized === true), 'a request went without the key');
  // A later pass carries the partial reply, and a later call continues the stored message.
  assert.ok(requests[1].body.messages.length > requests[0].body.messages.length);
  assert.ok(requests.slice(1).every((r) => r.body.max_tokens <= requests[0].body.max_tokens));
});

// Passes of 64 tokens relayed at ten a second, to the cap: the reply is still streaming when
// the stop lands (the page is not flooded either). Resolves once the reply shows text.
async function startLongReply() {
  writeFileSync(controlFile, JSON.stringify({ max_tokens: 64, ignore_eos: true, pace_ms: 100 }));
  await newConversation();
  await send('Raconte une longue histoire.');
  await app.waitFor(() => (document.querySelector('.message.is-streaming .md')?.textContent ?? '').trim() !== '' &&
    !!document.querySelector('.btn-send.is-stop'), 120000);
}

test('a stop mid-reply keeps the text streamed so far', async (t) => {
  if (skipped(t)) return;
  await startLongReply();
  await app.click('.btn-send.is-stop');
  await app.waitFor(() => !document.querySelector('.btn-send.is-stop') && window.__chat.some((e) => e.name === 'chat:done' && e.payload.cancelled), 60000);
  const stored = (await activeMessages()).ok;
  assert.deepEqual(stored.map((m) => m.role), ['user', 'assistant']);
  const reply = stored[1];
  const cancelled = (await eventsOf(reply.id)).filter((e) => e.name === 'chat:done' && e.payload.cancelled);
  assert.equal(cancelled.length, 1);
  assert.equal(cancelled[0].payload.truncated, false);
  assert.equal(reply.content, cancelled[0].payload.content);
  assert.match(reply.content, /(\.\.\.|…)$/);
  assert.ok(reply.content.replace(/(\.\.\.|…)$/, '').trim().length > 0, 'the stop lost the text');
  await app.waitFor(() => (document.querySelector('.message-assistant .md')?.textContent ?? '').trim() !== '', 10000);
  // Nothing streams on after the stop.
  const count = recordedCount();
  await new Promise((r) => setTimeout(r, 1500));
  assert.equal(recordedCount(), count);
});

test('a message sent at once after a stop gets its own reply, and no error shows', async (t) => {
  if (skipped(t)) return;
  await startLongReply();
  // Stop, then type and send within the same few milliseconds: the engine is still ending the
  // stopped reply, as when a person presses Stop and Enter in a row.
  await app.run(async () => {
    window.__errorToasts = [];
    new MutationObserver(() => {
      for (const e of document.querySelectorAll('.toast-error .toast-message')) window.__errorToasts.push(e.textContent);
    }).observe(document.body, { childList: true, subtree: true });
    document.querySelector('.btn-send.is-stop').click();
    await new Promise((r) => setTimeout(r, 0));
    const box = document.querySelector('.composer-input');
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(box, 'Et ensuite ?');
    box.dispatchEvent(new Event('input', { bubbles: true }));
    await new Promise((r) => setTimeout(r, 0));
    box.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
  });
  writeFileSync(controlFile, JSON.stringify({ max_tokens: 2 }));
  await app.waitFor(() => document.querySelectorAll('.message-user').length === 2, 30000);
  await app.waitFor(() => document.querySelectorAll('.message-assistant .md').length === 2 && !document.querySelector('.message.is-streaming') &&
    !document.querySelector('.btn-send.is-stop'), 240000);
  const stored = (await activeMessages()).ok;
  assert.deepEqual(stored.map((m) => m.role), ['user', 'assistant', 'user', 'assistant']);
  assert.equal(stored[2].content, 'Et ensuite ?');
  assert.ok(stored[3].content.trim().length > 0);
  assert.deepEqual((await app.run(() => window.__errorToasts)).ok, []);
  const errors = (await app.run(() => window.__chat)).ok.filter((e) => e.name === 'chat:error');
  assert.deepEqual(errors, []);
});

function textFile(name, content) {
  const dir = mkdtempSync(join(tmpdir(), 'quorel-attach-'));
  const path = join(dir, name);
  writeFileSync(path, content);
  return path;
}

test('a message with files attached by the picker and a drop carries the envelope and gets a reply', async (t) => {
  if (skipped(t)) return;
  writeFileSync(controlFile, JSON.stringify({ max_tokens: 2 }));
  await newConversation();
  await app.service('automation.scriptDialog', { answer: [textFile('notes.txt', 'Acheter du pain.\nAppeler Marie.')] });
  await app.click('.btn-attach[aria-label="Joindre un fichier"]');
  await app.waitFor(() => [...document.querySelectorAll('.composer-file-name')].some((e) => e.textContent === 'notes.txt'), 45000);
  await app.service('automation.drop', { paths: [textFile('liste.md', '# Liste\n\n- un\n- deux')] });
  await app.waitFor(() => [...document.querySelectorAll('.composer-file-name')].some((e) => e.textContent === 'liste.md'), 45000);
  await send('Résume ces fichiers.');
  await app.waitFor(settled, 240000);
  const stored = (await activeMessages()).ok;
  assert.equal(stored[0].role, 'user');
  assert.ok(stored[0].content.startsWith('<!--quorel:attach:v1-->'), stored[0].content);
  assert.ok(stored[0].content.includes('Appeler Marie.') && stored[0].content.includes('- deux'), stored[0].content);
  assert.equal(stored.at(-1).role, 'assistant');
  assert.ok(stored.at(-1).content.trim().length > 0);
  const files = await app.run(() => [...document.querySelectorAll('.message-user .message-file')].map((e) => e.textContent));
  assert.deepEqual(files.ok, ['notes.txt', 'liste.md']);
});
