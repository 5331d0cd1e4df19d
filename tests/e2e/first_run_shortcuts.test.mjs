// The chat shell's shortcuts on a fresh install, pressed as real keys: on the welcome screen and
// on the onboarding screen during the first download, Ctrl+N, Ctrl+K and Ctrl+F do nothing, and
// nothing of them shows once the download has brought up the shell (no conversation created,
// no models sheet, no search popup waiting there).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { binary, freshDataHome, launch } from './lib.mjs';
import { startHub } from './hub.mjs';
import { installServer } from './runtime.mjs';

let app;
let hub;

before(async () => {
  hub = await startHub({ bytesPerSecond: 512 * 1024 });
  const home = freshDataHome();
  installServer(home, binary);
  app = await launch({ env: { XDG_DATA_HOME: home, QUOREL_MODEL_HUB_URL: hub.url, LANG: 'C.UTF-8', LANGUAGE: 'en' } });
  await app.waitFor(() => !!document.querySelector('.welcome'), 20000);
});
after(async () => {
  await app?.close();
  await hub?.close();
});

const KEYS = { Control: '\uE009' };
/** Real presses of Ctrl+N, Ctrl+K and Ctrl+F to whatever has the focus; resolves once the page saw them. */
async function pressShortcuts() {
  await app.run(() => {
    window.__keysSeen = [];
    window.addEventListener('keydown', (e) => window.__keysSeen.push(e.key.toLowerCase()), { capture: true });
  });
  const actions = [];
  for (const k of ['n', 'k', 'f']) actions.push({ type: 'keyDown', value: KEYS.Control }, { type: 'keyDown', value: k }, { type: 'keyUp', value: k }, { type: 'keyUp', value: KEYS.Control });
  const url = `${process.env.WEBDRIVER_URL}/session/${app.id}/actions`;
  await fetch(url, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ actions: [{ type: 'key', id: 'keys', actions }] }) });
  await fetch(url, { method: 'DELETE' });
  await app.waitFor(() => ['n', 'k', 'f'].every((k) => window.__keysSeen.includes(k)), 10000);
  // Two frames drawn after the last key: whatever the keys set off has been drawn.
  await app.run(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
}

const state = async () => (await app.run(async () => ({
  welcome: !!document.querySelector('.welcome'),
  onboarding: !!document.querySelector('.onboarding'),
  shell: !!document.querySelector('.app-shell'),
  sheet: !!document.querySelector('.main-sheet'),
  search: !!document.querySelector('.search-popup'),
  conversations: (await window.__QUOREL__.invoke('list_conversations')).length,
}))).ok;

test('on the welcome and onboarding screens the shell shortcuts do nothing, then or later', async () => {
  await pressShortcuts();
  assert.deepEqual(await state(), { welcome: true, onboarding: false, shell: false, sheet: false, search: false, conversations: 0 }, 'on the welcome screen');

  await app.click('.welcome-cta');
  await app.waitFor(() => !!document.querySelector('.onboarding .progress'), 20000);
  await pressShortcuts();
  assert.deepEqual(await state(), { welcome: false, onboarding: true, shell: false, sheet: false, search: false, conversations: 0 }, 'during the first download');

  // The download ends: the shell comes up with its model loaded, and nothing the keys asked for.
  await app.waitFor(() => !!document.querySelector('.app-shell'), 90000);
  await app.waitFor(() => !!document.querySelector('.sidebar-footer .status-dot.ready'), 60000);
  await app.run(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  const after = await state();
  assert.deepEqual({ sheet: after.sheet, search: after.search }, { sheet: false, search: false }, 'once the shell is up');
});
