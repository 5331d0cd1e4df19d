// The sources sheet in the English window when one folder is gone: "Rescan all" names it in
// English, marks its card and still indexes the new files of the other folders; meaning search
// says it waits for its model and offers its download.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { installedDataHome, launch, offlineEnv, seedSetting } from './lib.mjs';

const shots = process.env.E2E_SHOTS || tmpdir();
let app;
let parent;

before(async () => {
  const { home, data } = installedDataHome();
  seedSetting(data, 'ui_lang', 'en');
  app = await launch({ env: { XDG_DATA_HOME: home, LANG: 'C.UTF-8', ...offlineEnv } });
  await app.waitFor(() => !!document.querySelector('.app-shell'), 20000);
  parent = mkdtempSync(join(tmpdir(), 'quorel-missing-'));
  for (const name of ['Notes', 'Old-USB-drive']) {
    const dir = join(parent, name);
    mkdirSync(dir);
    writeFileSync(join(dir, 'readme.txt'), `Folder ${name}.`);
    const added = await app.invoke('add_source_root', { path: dir });
    assert.ok(added.ok, JSON.stringify(added));
  }
});
after(async () => app?.close());

test('"Rescan all" with a folder gone names it in English and rescans the other', async () => {
  rmSync(join(parent, 'Old-USB-drive'), { recursive: true });
  writeFileSync(join(parent, 'Notes', 'plumber.txt'), 'The plumber came on Monday.');
  if (!(await app.run(() => !!document.querySelector('.settings-nav-slot:not(.is-collapsed)'))).ok) await app.click('.sidebar-footer .sidebar-settings');
  await app.click('.settings-nav-item', 'Sources');
  await app.waitFor(() => document.querySelectorAll('.sources-root-card').length === 2, 20000);
  await app.waitFor(() => document.querySelector('.sources-meaning')?.textContent.includes('Meaning search is waiting for its model'), 20000);
  assert.ok((await app.run(() => !!document.querySelector('.sources-meaning-download'))).ok);

  await app.click('.sources-roots-action[aria-label="Rescan"]');
  const named = '“Old-USB-drive” cannot be found (deleted, unplugged or replaced by a link): it was not rescanned.';
  await app.waitFor((t) => [...document.querySelectorAll('.toast-message')].some((e) => e.textContent === t), 30000, named);
  const cards = await app.waitFor(() => {
    const list = [...document.querySelectorAll('.sources-root-card')].map((c) => [
      c.querySelector('strong')?.textContent, c.querySelector('.sources-root-card-note')?.textContent ?? null,
    ]);
    return list.some(([, note]) => note) && list;
  }, 20000);
  assert.deepEqual(cards, [['Notes', null], ['Old-USB-drive', 'Folder not found: not rescanned.']]);
  const toasts = (await app.run(() => [...document.querySelectorAll('.toast-message')].map((e) => e.textContent))).ok;
  assert.ok(toasts.includes('Index updated: 2 file(s).'), JSON.stringify(toasts));
  assert.ok(!toasts.some((t) => t.includes('dossier introuvable')), JSON.stringify(toasts));
  const roots = (await app.invoke('list_source_roots')).ok;
  assert.equal(roots.find((r) => r.label === 'Notes').file_count, 2);
  await app.screenshot(join(shots, 'sources-missing-folder-en.png'));
});
