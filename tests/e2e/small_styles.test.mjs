// Small style rules read from the real window: a long folder label leaves the card's folder
// icon its 16 pixels; the folder carousel scrolls only when a card does not fit, and then
// offers its next arrow; the settings selects carry no inline image (only the welcome screen's
// language selector does). Screenshots go to $E2E_SHOTS.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { installedDataHome, launch, offlineEnv, pause, seedSetting } from './lib.mjs';

const shots = process.env.E2E_SHOTS || tmpdir();
let app;

before(async () => {
  const { home, data } = installedDataHome();
  seedSetting(data, 'ui_lang', 'fr');
  app = await launch({ env: { XDG_DATA_HOME: home, LANG: 'C.UTF-8', ...offlineEnv } });
  await app.waitFor(() => !!document.querySelector('.app-shell'), 20000);
  const parent = mkdtempSync(join(tmpdir(), 'quorel-folders-'));
  const names = ['Archives de la famille Dupont-Lefèvre, correspondance et photographies 1950-2020', 'Notes', 'Factures'];
  for (const name of names) {
    const dir = join(parent, name);
    mkdirSync(dir);
    writeFileSync(join(dir, 'lisez-moi.txt'), `Dossier ${name}.`);
    const added = await app.invoke('add_source_root', { path: dir });
    assert.ok(added.ok, JSON.stringify(added));
  }
});
after(async () => app?.close());

const openSheet = async (name) => {
  if (!(await app.run(() => !!document.querySelector('.settings-nav-slot:not(.is-collapsed)'))).ok) await app.click('.sidebar-footer .sidebar-settings');
  await app.click('.settings-nav-item', name);
  await app.waitFor((n) => document.querySelector('.settings-nav-item.is-active')?.textContent === n, 10000, name);
  await pause(450);
};

test('a long folder label leaves the folder icon its 16 pixels', async () => {
  await openSheet('Sources');
  await app.waitFor(() => document.querySelectorAll('.sources-root-card').length === 3, 20000);
  const widths = await app.run(() => [...document.querySelectorAll('.sources-root-card-head svg')].map((s) => s.getBoundingClientRect().width));
  await app.screenshot(join(shots, 'small-styles-sources-fr.png'));
  assert.deepEqual(widths.ok, [16, 16, 16]);
});

test('the folder carousel scrolls only when a card does not fit, and then offers its next arrow', async () => {
  await openSheet('Sources');
  const failures = [];
  for (let width = 1000; width <= 1240; width += 4) {
    const before = (await app.run(() => window.innerWidth)).ok;
    await app.setWindowSize(width, 760);
    // The arrow follows the carousel's size at the page's next rendering update (its resize
    // observer), which a loaded machine may run well after the window took its new size: read
    // once the page has its new width and two frames were drawn with it.
    await app.waitFor((w) => window.innerWidth !== w, 10000, before);
    const r = (await app.run(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => {
      const list = document.querySelector('.sources-roots-carousel');
      const next = document.querySelectorAll('.sources-roots-nav-group .sources-roots-nav')[1];
      const cards = [...list.querySelectorAll('.sources-root-card')].map((c) => c.getBoundingClientRect());
      resolve({
        overflow: list.scrollWidth - list.clientWidth - list.scrollLeft,
        next: !next.disabled,
        view: list.clientWidth,
        cards: Math.round(cards.at(-1).right - cards[0].left),
      });
    }))))).ok;
    const fits = r.cards <= r.view;
    if ((fits && r.overflow > 0) || (r.overflow > 2) !== r.next) failures.push(`${width}: ${JSON.stringify(r)}`);
  }
  await app.setWindowSize(1180, 760);
  assert.deepEqual(failures, []);
});

test('the settings selects carry no inline image', async () => {
  await openSheet('Général');
  const images = await app.run(() => [...document.querySelectorAll('.settings-select')].map((s) => getComputedStyle(s).backgroundImage));
  assert.ok(images.ok.length > 0);
  assert.deepEqual([...new Set(images.ok)], ['none']);
  await app.screenshot(join(shots, 'small-styles-general-fr.png'));
});
