// The screens in the real window, as a person uses them: the first run downloads the
// recommended model from a loopback hub and lands in the chat with it loaded; the model sheet
// downloads, cancels and deletes; the context size restarts the server; statistics, the search
// popup, the sources sheet and the project modal. Screenshots of every screen, in French and
// English at the three widths, go to $E2E_SHOTS (default: the system's temporary folder).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { binary, freshDataHome, launch } from './lib.mjs';
import { startHub } from './hub.mjs';
import { installServer } from './runtime.mjs';

const shots = process.env.E2E_SHOTS || tmpdir();
// The widths of the wide layout; below the 840-pixel breakpoint the narrow one has a file of its
// own (narrow_window.test.mjs).
const WIDTHS = [1280, 1024, 880];
let app;
let hub;
let server;
let dataHome;
// The file manager's tools, first on the app's PATH, only write down how they were called; the
// session bus answers no file manager, so a file is shown through its folder.
const tools = mkdtempSync(join(tmpdir(), 'quorel-e2e-tools-'));
const toolsLog = join(tools, 'calls.log');
const toolCalls = () => (existsSync(toolsLog) ? readFileSync(toolsLog, 'utf8').trim().split('\n') : []);

before(async () => {
  mkdirSync(tools, { recursive: true });
  for (const [tool, status] of [['xdg-open', 0], ['dbus-send', 1]]) {
    writeFileSync(join(tools, tool), `#!/bin/sh\necho "${tool} $*" >> '${toolsLog}'\nexit ${status}\n`);
    chmodSync(join(tools, tool), 0o755);
  }
  hub = await startHub({ modelFile: process.env.QUOREL_E2E_REAL_SERVER === '1' ? process.env.QUOREL_TEST_CHAT_MODEL : null, bytesPerSecond: 1024 * 1024 });
  dataHome = freshDataHome();
  server = installServer(dataHome, binary);
  app = await launch({ env: { XDG_DATA_HOME: dataHome, QUOREL_MODEL_HUB_URL: hub.url, LANG: 'C.UTF-8', LANGUAGE: 'en', PATH: `${tools}:${process.env.PATH}` } });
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
/** Calls a service of the shell's automation mode; false when this build lacks it. */
const automation = async (name, args) => {
  const r = await app.run((n, a) => window.webkit.messageHandlers.quorel
    .postMessage(JSON.stringify({ kind: 'service', name: n, args: a }))
    .then((reply) => !Object.prototype.hasOwnProperty.call(JSON.parse(reply), 'error')), name, args);
  return r.ok === true;
};
/** The next answer of the shell's file picker. */
const scriptDialog = (answer) => automation('automation.scriptDialog', { answer });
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
  const chooseLanguage = (lang) => app.run((l) => {
    const select = document.querySelector('.welcome-lang-select');
    select.value = l;
    select.dispatchEvent(new Event('change', { bubbles: true }));
  }, lang);
  for (const lang of ['en', 'fr']) {
    await chooseLanguage(lang);
    await new Promise((r) => setTimeout(r, 400));
    for (const width of WIDTHS) {
      await app.setWindowSize(width, 860);
      await new Promise((r) => setTimeout(r, 300));
      await app.screenshot(join(shots, `screens-welcome-${lang}-${width}.png`));
    }
  }
  await app.setWindowSize(1280, 860);
  await app.click('.welcome-cta');
  await screenIs('.onboarding');
  await app.waitFor(() => !!document.querySelector('.onboarding .progress'), 20000);
  for (const width of WIDTHS) {
    await app.setWindowSize(width, 860);
    await new Promise((r) => setTimeout(r, 250));
    await app.screenshot(join(shots, `screens-onboarding-fr-${width}.png`));
  }
  await app.setWindowSize(1280, 860);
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
  // The offline mode is switched on once the model is loaded, just before this toast (the page
  // is in French here: the welcome screen's language was chosen last).
  await waitToast('Modèle prêt à discuter.', 60000);
  const [status, models, settings] = await Promise.all([invoke('runtime_status'), invoke('list_local_models'), invoke('get_settings')]);
  assert.equal(models.length, 1);
  assert.equal(status.model_path, models[0].path);
  assert.equal(settings.offline_mode, 'true', 'the first model switches the offline mode on');
  assert.ok(hub.requests.some((r) => r.path.endsWith(models[0].path.split('/').pop())));
  t.diagnostic(`server under test: ${server.kind}`);
  // The rest of the suite reads the English texts.
  await invoke('set_setting', { key: 'ui_lang', value: 'en' });
  await app.click('.sidebar-footer .sidebar-action');
  await app.waitFor(() => document.documentElement.lang === 'en');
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
  // The offline mode was lifted for that download: the page offers to turn it back on.
  await app.waitFor(() => document.querySelector('.modal-title')?.textContent === 'Turn offline mode back on?');
  await app.click('.modal-cancel');

  hub.slowDown(third.filename, 64 * 1024);
  await key('k', { ctrlKey: true });
  await screenIs(`.model-row[data-catalog-id="${third.id}"]`);
  await app.click(`.model-row[data-catalog-id="${third.id}"] .btn-model.primary`);
  await screenIs('.download-focus');
  await app.screenshot(join(shots, 'screens-download-focus-en.png'));
  await app.click('.download-focus-cancel');
  await waitToast('Download cancelled.');
  assert.equal((await invoke('list_local_models')).length, 2);

  // Delete the model that is not running, so the server keeps its model for what follows.
  const running = (await invoke('runtime_status')).model_path;
  const idle = (await invoke('list_local_models')).find((m) => m.path !== running).source.replace('catalog:', '');
  await key('k', { ctrlKey: true });
  await screenIs(`.model-row[data-catalog-id="${idle}"].installed`);
  await app.screenshot(join(shots, 'screens-models-installed-en.png'));
  await app.click(`.model-row[data-catalog-id="${idle}"] .btn-model.danger`);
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
  assert.match(lines.at(-1), / 65536( |$)/);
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

test('the search popup finds a message as you type and pins it', async () => {
  await key('f', { ctrlKey: true });
  await screenIs('.search-popup input');
  await app.fill('.search-popup input', 'deuxième');
  await app.waitFor(() => document.querySelectorAll('.search-popup .sources-hit').length > 0, 20000);
  await app.click('.search-popup .sources-hit .sources-hit-action', 'Use');
  await app.waitFor(() => !!document.querySelector('.search-popup .sources-hit.is-pinned'));
  await key('Escape');
});

test('the sources sheet adds a folder, shows the scan, reveals, finds a file, rescans and removes it', async () => {
  const folder = mkdtempSync(join(tmpdir(), 'quorel-e2e-folder-'));
  for (let i = 0; i < 120; i++) writeFileSync(join(folder, `note-${i}.txt`), `Note ${i} sur le budget du voyage.\n`);
  await openSheet('Sources');
  await screenIs('.sources-shell');
  // The scan's events as every page receives them, in order.
  await app.run(() => {
    window.__scanEvents = [];
    for (const name of ['sources:scan-progress', 'sources:scan-done']) {
      window.__QUOREL__.listen(name, (payload) => window.__scanEvents.push({ name, payload }));
    }
  });
  await app.run(() => new Promise((r) => setTimeout(r, 300)));
  // The picker opened by the add button answers with the folder.
  await scriptDialog(folder);
  await app.click('.sources-roots-add-empty, .sources-roots-action[aria-label="Add a folder"]');
  await waitToast('120 file(s) indexed', 60000);
  await screenIs('.sources-root-card');
  const seen = (await app.run(() => window.__scanEvents)).ok;
  const progress = seen.filter((e) => e.name === 'sources:scan-progress').map((e) => e.payload);
  assert.ok(progress.length >= 2, `progress events: ${JSON.stringify(progress)}`);
  assert.deepEqual([progress.at(-1).done, progress.at(-1).total], [120, 120]);
  assert.ok(progress.every((p, i) => i === 0 || p.done >= progress[i - 1].done), 'progress never goes back');
  assert.equal(seen.at(-1).name, 'sources:scan-done');
  assert.equal(seen.at(-1).payload, null);
  for (const width of WIDTHS) {
    await app.setWindowSize(width, 860);
    await new Promise((r) => setTimeout(r, 300));
    await app.screenshot(join(shots, `screens-sources-scanned-en-${width}.png`));
  }
  await app.setWindowSize(1280, 860);

  // The card's folder button opens the folder itself.
  await app.click('.sources-root-icon-btn[aria-label^="Open "]');
  const opened = async (line) => {
    for (let i = 0; i < 100 && !toolCalls().includes(line); i++) await new Promise((r) => setTimeout(r, 100));
    return toolCalls().includes(line);
  };
  assert.ok(await opened(`xdg-open ${folder}`), `tool calls: ${toolCalls()}`);

  // The search popup finds a file by a word in it; "Open" shows the file through its folder.
  await key('f', { ctrlKey: true });
  await screenIs('.search-popup input');
  await app.click('.search-popup-scope button, .search-popup-scope [role="tab"]', 'Files');
  await app.fill('.search-popup input', 'budget');
  await app.waitFor(() => [...document.querySelectorAll('.search-popup .sources-hit')].some((e) => e.textContent.includes('File - note-')), 20000);
  await app.screenshot(join(shots, 'screens-search-files-en-1280.png'));
  const before = toolCalls().length;
  await app.click('.search-popup .sources-hit .sources-hit-action', 'Open');
  for (let i = 0; i < 100 && toolCalls().length < before + 2; i++) await new Promise((r) => setTimeout(r, 100));
  const calls = toolCalls().slice(before);
  assert.match(calls[0] ?? '', /^dbus-send .*org\.freedesktop\.FileManager1\.ShowItems array:string:file:\/\/.*note-\d+\.txt string:$/);
  assert.equal(calls[1], `xdg-open ${folder}`);
  assert.ok(!toolCalls().some((l) => /^xdg-open .*\.txt$/.test(l)), 'a file is never opened');
  await key('Escape');

  await app.click('.sources-roots-action[aria-label="Rescan"]');
  await waitToast('Index updated', 60000);
  await app.click('.sources-root-icon-btn.is-danger');
  await waitToast('Folder removed.');
  await app.waitFor(() => !document.querySelector('.sources-root-card'));
});

test('a project with instructions from the project modal', async (t) => {
  const hasButton = await app.run(() => [...document.querySelectorAll('.sidebar-action')].some((b) => b.textContent.includes('New project')));
  if (!hasButton.ok) {
    t.skip('this build has no "New project" entry in the sidebar yet');
    return;
  }
  await app.click('.sidebar-action', 'New project');
  await screenIs('.project-modal');
  await app.screenshot(join(shots, 'screens-project-new-en.png'));
  await app.fill('.project-modal input[type="text"]', '  Voyage  ');
  await app.fill('.project-modal textarea', 'Réponds en une phrase.');
  await app.click('.project-modal button[type="submit"]');
  await app.waitFor(() => !document.querySelector('.project-modal'), 20000);
  const projects = await invoke('list_projects');
  const project = projects.find((p) => p.name === 'Voyage');
  assert.ok(project, 'the project was created with its trimmed name');
  assert.equal(project.instructions, 'Réponds en une phrase.');
  const conversations = await invoke('list_conversations');
  assert.ok(conversations.some((c) => c.project_id === project.id), 'its first conversation was opened');
  // Edit it from its menu in the sidebar: a memory typed in the modal, then a linked folder.
  await app.click('.project-options');
  await app.click('.conv-menu-item', 'Edit project');
  await screenIs('.project-modal .project-memory-add input');
  await app.fill('.project-memory-add input', 'Aime le train.');
  await app.click('.project-memory-btn');
  await app.waitFor(() => [...document.querySelectorAll('.project-memory')].some((e) => e.textContent.includes('Aime le train.')));
  assert.deepEqual((await invoke('list_project_memories', { projectId: project.id })).map((m) => m.content), ['Aime le train.']);
  await app.screenshot(join(shots, 'screens-project-edit-en.png'));
  const linked = mkdtempSync(join(tmpdir(), 'quorel-e2e-project-'));
  writeFileSync(join(linked, 'itineraire.txt'), 'Lyon puis Turin en train.\n');
  await scriptDialog(linked);
  await app.click('.project-folder-add');
  await app.waitFor(() => document.querySelectorAll('.project-folder').length === 1, 60000);
  const roots = await invoke('list_project_source_roots', { projectId: project.id });
  assert.deepEqual(roots.map((r) => [r.label, r.scope, r.file_count]), [[linked.split('/').pop(), 'project', 1]]);
  assert.deepEqual(await invoke('list_source_roots'), [], 'a folder linked from a project stays out of the global list');
  await app.click('.project-modal .modal-cancel');
  await app.waitFor(() => !document.querySelector('.project-modal'));
});

test('screenshots of every screen in French and English at the three widths', async () => {
  const sheets = ['settings', 'assistant', 'personalization', 'models', 'sources', 'stats']; // the navigation's order
  for (const lang of ['en', 'fr']) {
    await invoke('set_setting', { key: 'ui_lang', value: lang });
    for (const [i, name] of sheets.entries()) {
      await app.setWindowSize(1280, 860);
      if (!(await app.run(() => !!document.querySelector('.settings-nav-slot:not(.is-collapsed)'))).ok) {
        await app.click('.sidebar-footer .sidebar-action');
      }
      await app.click(`.settings-nav-item:nth-child(${i + 1})`);
      await new Promise((r) => setTimeout(r, 700));
      for (const width of WIDTHS) {
        await app.setWindowSize(width, 860);
        await new Promise((r) => setTimeout(r, 350));
        await app.screenshot(join(shots, `screens-${name}-${lang}-${width}.png`));
      }
    }
    await app.setWindowSize(1280, 860);
    await key('f', { ctrlKey: true });
    await new Promise((r) => setTimeout(r, 400));
    await app.fill('.search-popup input', 'budget');
    await new Promise((r) => setTimeout(r, 800));
    await app.screenshot(join(shots, `screens-search-${lang}-1280.png`));
    await key('Escape');
  }
});
