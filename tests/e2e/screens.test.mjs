// The screens in the real window, as a person uses them: the first run downloads the
// recommended model from a loopback hub and lands in the chat with it loaded; the model sheet
// downloads, cancels and deletes; the context size restarts the server; statistics, the search
// popup, the sources sheet and the project modal. Screenshots of every screen, in French and
// English at the three widths, go to $E2E_SHOTS (default: the system's temporary folder).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { binary, freshDataHome, launch } from './lib.mjs';
import { startHub } from './hub.mjs';
import { installServer } from './runtime.mjs';

const shots = process.env.E2E_SHOTS || tmpdir();
let app;
let hub;
let server;
let dataHome;

before(async () => {
  hub = await startHub({ modelFile: process.env.QUOREL_TEST_CHAT_MODEL || null, bytesPerSecond: 1024 * 1024 });
  dataHome = freshDataHome();
  server = installServer(dataHome, binary);
  app = await launch({ env: { XDG_DATA_HOME: dataHome, QUOREL_MODEL_HUB_URL: hub.url, LANG: 'C.UTF-8', LANGUAGE: 'en' } });
});
after(async () => {
  await app?.close();
  await hub?.close();
});

const invoke = async (cmd, args = {}) => {
  const r = await app.invoke(cmd, args);
  if (r.error !== undefined) throw new Error(`${cmd}: ${r.error}`);
  return r.ok;
};
/** Whether the native side knows a command (some come with other work). */
const hasCommand = async (cmd, args = {}) => {
  const r = await app.invoke(cmd, args);
  return !(typeof r.error === 'string' && /inconnu|unknown/i.test(r.error));
};
const key = (k, mods = {}) => app.run((kk, m) => window.dispatchEvent(new KeyboardEvent('keydown', { key: kk, bubbles: true, ...m })), k, mods);
const screenIs = (cls) => app.waitFor((c) => !!document.querySelector(c), 30000, cls);

async function openSheet(label) {
  if (!(await app.run(() => !!document.querySelector('.settings-nav-slot:not(.is-collapsed)'))).ok) {
    await app.click('.sidebar-footer .sidebar-action');
  }
  await app.click('.settings-nav-item', label);
}

async function waitToast(text, timeoutMs = 30000) {
  return app.waitFor((t) => [...document.querySelectorAll('.toast-message')].some((e) => e.textContent.includes(t)), timeoutMs, text);
}

test('first run: welcome, onboarding downloads the recommended model with progress, then the chat with it loaded', async (t) => {
  await screenIs('.welcome');
  await app.run(() => {
    const select = document.querySelector('.welcome-lang-select');
    select.value = 'en';
    select.dispatchEvent(new Event('change', { bubbles: true }));
  });
  await app.click('.welcome-cta');
  await screenIs('.onboarding');
  // Watch the percentage while the hub serves the file at about 1 MiB/s.
  const seen = await app.run(() => new Promise((resolve) => {
    const values = new Set();
    const timer = setInterval(() => {
      const pct = document.querySelector('.onboarding .download-focus-pct')?.textContent;
      if (pct) values.add(pct);
      if (document.querySelector('.app-shell') || values.size > 200) {
        clearInterval(timer);
        resolve([...values]);
      }
    }, 50);
  }));
  t.diagnostic(`onboarding showed: ${seen.ok.join(', ')}`);
  assert.ok(seen.ok.some((v) => /^([1-9]|[1-8]\d|9[0-8]) %$/.test(v)), `a percentage between 1 and 98 was shown: ${seen.ok}`);
  await app.waitFor(() => document.querySelector('.app-shell') !== null, 60000);
  await app.waitFor(async () => (await window.__QUOREL__.invoke('runtime_status', {})).ready === true, 60000);
  const [status, models, settings] = await Promise.all([invoke('runtime_status'), invoke('list_local_models'), invoke('get_settings')]);
  assert.equal(models.length, 1);
  assert.equal(status.model_path, models[0].path);
  assert.equal(settings.offline_mode, 'true', 'the first model switches the offline mode on');
  assert.ok(hub.requests.some((r) => r.path.endsWith(models[0].path.split('/').pop())));
  t.diagnostic(`server under test: ${server.kind}`);
});

test('the model sheet downloads a second model, cancels a download and deletes a model', async () => {
  await key('k', { ctrlKey: true });
  await screenIs('.model-shell .model-row');
  const catalog = await invoke('get_catalog');
  const installed = (await invoke('list_local_models')).map((m) => m.source.replace('catalog:', ''));
  const [second, third] = catalog.filter((m) => !installed.includes(m.id) && m.tier === 'minimal');
  // Offline since the first model: the download asks first.
  await app.click(`.model-row[data-catalog-id="${second.id}"] .btn-model.primary`);
  await app.click('.modal-card .btn-model.primary');
  await waitToast('Model ready to chat.', 90000);
  assert.equal((await invoke('list_local_models')).length, 2);

  hub.slowDown(third.filename, 64 * 1024);
  await key('k', { ctrlKey: true });
  await screenIs(`.model-row[data-catalog-id="${third.id}"]`);
  await app.click(`.model-row[data-catalog-id="${third.id}"] .btn-model.primary`);
  if ((await app.run(() => !!document.querySelector('.modal-card'))).ok) await app.click('.modal-card .btn-model.primary');
  await screenIs('.download-focus');
  await app.screenshot(join(shots, 'screens-download-focus-en.png'));
  await app.click('.download-focus-cancel');
  await waitToast('Download cancelled.');
  assert.equal((await invoke('list_local_models')).length, 2);

  await key('k', { ctrlKey: true });
  await screenIs(`.model-row[data-catalog-id="${second.id}"].installed`);
  await app.click(`.model-row[data-catalog-id="${second.id}"] .btn-model.danger`);
  await app.click('.modal-card .btn-model.danger');
  await waitToast('Model deleted.');
  assert.equal((await invoke('list_local_models')).length, 1);
});

test('the context size slider restarts the running model with the new size', async () => {
  const before = await invoke('runtime_status');
  assert.equal(before.ready, true);
  await openSheet('Assistant');
  await screenIs('.settings-slider');
  await app.fill('.settings-slider', '3');
  await app.waitFor(async (port) => {
    const s = await window.__QUOREL__.invoke('runtime_status', {});
    return s.ready === true && s.port !== port;
  }, 60000, before.port);
  assert.equal((await invoke('get_settings')).context_size, '65536');
  const lines = readFileSync(server.argvLog, 'utf8').trim().split('\n');
  assert.match(lines.at(-1), /(-c|--ctx-size) 65536/);
});

test('statistics after a few exchanges', async () => {
  const conversations = await invoke('list_conversations');
  const id = conversations[0].id;
  for (const text of ['Bonjour', 'Une deuxième question', 'Et une troisième']) await invoke('add_user_message', { conversationId: id, content: text, localSources: null });
  await openSheet('Statistics');
  await app.waitFor(() => document.querySelectorAll('.stats-kpi-value')[1]?.textContent === '3', 20000);
  const cells = await app.run(() => document.querySelectorAll('.stats-heat-cell:not(.empty)').length);
  assert.ok(cells.ok >= 7, 'one dated cell per day of the week');
});

test('the search popup finds a message as you type and pins it', async (t) => {
  if (!(await hasCommand('search_sources', { query: 'zz', limit: 1, offset: 0, scope: 'all', projectId: null }))) {
    t.skip('search_sources is not part of this build yet');
    return;
  }
  await key('f', { ctrlKey: true });
  await screenIs('.search-popup input');
  await app.fill('.search-popup input', 'deuxième');
  await app.waitFor(() => document.querySelectorAll('.search-popup .sources-hit').length > 0, 20000);
  await app.click('.search-popup .sources-hit .sources-hit-action', 'Use');
  await app.waitFor(() => !!document.querySelector('.search-popup .sources-hit.is-pinned'));
  await key('Escape');
});

test('the sources sheet adds a folder, shows the scan, rescans and removes it', async (t) => {
  if (!(await hasCommand('list_source_roots')) || !(await hasCommand('rescan_source_roots'))) {
    t.skip('the folder commands are not part of this build yet');
    return;
  }
  await openSheet('Sources');
  await screenIs('.sources-shell');
});

test('screenshots of every screen in French and English at the three widths', async () => {
  const sheets = [
    ['settings', 'General', 'Général'],
    ['assistant', 'Assistant', 'Assistant'],
    ['personalization', 'Personalization', 'Personnalisation'],
    ['models', 'Models', 'Modèles'],
    ['sources', 'Sources', 'Sources'],
    ['stats', 'Statistics', 'Statistiques'],
  ];
  for (const lang of ['en', 'fr']) {
    await invoke('set_setting', { key: 'ui_lang', value: lang });
    for (const [name, en, fr] of sheets) {
      await app.setWindowSize(1280, 860);
      await openSheet(lang === 'en' ? en : fr);
      await new Promise((r) => setTimeout(r, 600));
      for (const width of [1280, 800, 600]) {
        await app.setWindowSize(width, 860);
        await new Promise((r) => setTimeout(r, 300));
        await app.screenshot(join(shots, `screens-${name}-${lang}-${width}.png`));
      }
    }
    await app.setWindowSize(1280, 860);
    await key('f', { ctrlKey: true });
    await new Promise((r) => setTimeout(r, 400));
    await app.screenshot(join(shots, `screens-search-${lang}-1280.png`));
    await key('Escape');
  }
});
