// The inline editor and the file picker while the chat moves on, driven as a person would
// (real clicks, and the GTK file picker through xdotool): an edit open on the last message
// closes with a sentence once a message sent from the composer follows it; the paperclip
// pressed twice opens one "Attach a file" picker; a file chosen there while a reply streams is
// attached once the reply ends.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { installedDataHome, launch, offlineEnv, pause, seedSetting, seedThread, until } from './lib.mjs';

const here = dirname(fileURLToPath(import.meta.url));

let app;
const folder = mkdtempSync(join(tmpdir(), 'quorel-pick-'));
const notes = join(folder, 'notes-de-voyage.txt');
writeFileSync(notes, 'Lyon, puis Annecy.\n');

before(async () => {
  const { home, data } = installedDataHome();
  seedSetting(data, 'ui_lang', 'en');
  seedThread(data, 'Moving', 2, join(here, 'fixtures', 'long_reply_en.md'));
  // Each reply streams a few words and then waits: it is still streaming while the test acts.
  const script = join(mkdtempSync(join(tmpdir(), 'quorel-pick-script-')), 'turns.json');
  const words = Array.from({ length: 12 }, (_, i) => `word${i} `);
  writeFileSync(script, JSON.stringify(Array.from({ length: 4 }, () => ({ chunks: words, stall_after: 4, stall_ms: 600000 }))));
  app = await launch({ env: { XDG_DATA_HOME: home, LANG: 'C.UTF-8', LLAMA_FAKE_SCRIPT: script, ...offlineEnv } });
  await app.setWindowSize(1180, 760);
  await app.waitFor(() => !!document.querySelector('.message-assistant .md'), 20000);
  await app.waitFor(() => !!document.querySelector('.sidebar-footer .status-dot.ready'), 30000);
});
after(async () => app?.close());

/** A real pointer click in the middle of the first visible element matching `selector`. */
async function clickOn(selector) {
  const at = await app.waitFor((s) => {
    const el = [...document.querySelectorAll(s)].find((e) => e.getClientRects().length > 0 && !e.disabled);
    if (!el) return null;
    const r = el.getBoundingClientRect();
    return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
  }, 10000, selector);
  await app.pointerClick(...at);
}

async function send(text) {
  await app.type('.composer textarea', text);
  await clickOn('.composer .btn-send:not(.is-stop)');
  await app.waitFor(() => !!document.querySelector('.composer .btn-send.is-stop'), 20000);
}

async function stopReply() {
  await clickOn('.composer .btn-send.is-stop');
  await app.waitFor(() => !document.querySelector('.composer .btn-send.is-stop'), 20000);
}

test('an edit open on the last message closes with a sentence once a sent message follows it', async () => {
  // Only the last message offers Edit.
  const edit = '.message-user [aria-label="Edit message"]';
  await app.waitFor((s) => !!document.querySelector(s), 10000, edit);
  await app.run((s) => document.querySelector(s).scrollIntoView({ block: 'center' }), edit);
  await clickOn(edit);
  await app.waitFor(() => !!document.querySelector('.message-edit-input'), 10000);
  await app.type('.message-edit-input', 'A different question');
  await send('And another thing');
  try {
    await app.waitFor(() => !document.querySelector('.message-edit-input'), 10000);
    await app.waitFor(() => [...document.querySelectorAll('.toast')].some((t) => t.textContent.includes('Edit closed: a newer message now follows this one.')), 10000);
  } finally {
    await stopReply();
  }
});

const x = (...args) => execFileSync('xdotool', args, { encoding: 'utf8' }).trim();
const pickers = () => {
  try {
    return x('search', '--onlyvisible', '--name', '^Attach a file$').split('\n').filter(Boolean);
  } catch {
    return [];
  }
};

test('one picker for two presses; a file chosen there while a reply streams is attached once it ends', async () => {
  const [x0, y0] = (await app.waitFor(() => {
    const r = document.querySelector('.composer .btn-attach')?.getBoundingClientRect();
    return r ? [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)] : null;
  }, 10000));
  await app.pointerClick(x0, y0);
  await app.pointerClick(x0, y0);
  await until('the picker', () => pickers().length > 0, 20000);
  // Both presses have been handled once the page has drawn two frames and a command has gone
  // to the shell and back behind any request for a second picker.
  await app.run(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  await app.invoke('list_projects');
  await pause(300);
  assert.equal(pickers().length, 1, 'pickers shown');

  // A reply starts while the picker is open; the file is chosen meanwhile.
  await send('What should I pack?');
  const [picker] = pickers();
  const g = Object.fromEntries(x('getwindowgeometry', '--shell', picker).split('\n').map((l) => l.split('=')));
  // Typed into the picker as a person would: its location field, the path, Enter.
  x('mousemove', String(+g.X + Math.round(+g.WIDTH / 2)), String(+g.Y + Math.round(+g.HEIGHT / 2)));
  x('windowfocus', '--sync', picker);
  await pause(300);
  x('key', 'ctrl+l');
  await pause(300);
  x('type', '--delay', '20', notes);
  await pause(300);
  x('key', 'Return');
  await until('the picker to close', () => pickers().length === 0, 20000);
  assert.equal((await app.run(() => document.querySelectorAll('.composer-file-name').length)).ok, 0, 'no chip while the reply streams');

  await stopReply();
  await app.waitFor(() => [...document.querySelectorAll('.composer-file-name')].some((c) => c.textContent.includes('notes-de-voyage.txt')), 20000);
});
