// The sidebar's rows under a keyboard and in both directions of writing: Escape in the rename
// field gives the focus back to the row (the next Tab goes on from there); an Arabic title is cut
// at its end, not at its start; a 120-character project name keeps to one line with an
// ellipsis, its whole name as its tooltip. Keys are real key presses. Screenshots go to
// $E2E_SHOTS.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { installedDataHome, launch, offlineEnv, seedSetting, seedThread } from './lib.mjs';

const here = dirname(fileURLToPath(import.meta.url));

const shots = process.env.E2E_SHOTS || tmpdir();
const ARABIC = 'خطة الرحلة إلى المغرب في الصيف القادم مع العائلة والأصدقاء';
const PROJECT = 'Recherche sur la correspondance de la famille Dupont-Lefèvre entre 1950 et 2020, lettres, photographies et carnets';
let app;

before(async () => {
  const { home, data } = installedDataHome();
  seedSetting(data, 'ui_lang', 'fr');
  seedThread(data, ARABIC, 2, join(here, 'fixtures', 'long_reply_fr.md'));
  app = await launch({ env: { XDG_DATA_HOME: home, LANG: 'C.UTF-8', ...offlineEnv } });
  await app.setWindowSize(1180, 760);
  await app.waitFor(() => !!document.querySelector('.conv-row'), 20000);
  const made = await app.invoke('create_project', { name: PROJECT, instructions: null });
  assert.ok(made.ok, JSON.stringify(made));
  // The reload goes in a call of its own that answers before the page goes.
  await app.run(() => {
    window.stale = true;
    setTimeout(() => location.reload(), 0);
  });
  await app.waitFor(() => !window.stale && !!document.querySelector('.project-name'), 20000);
});
after(async () => app?.close());

const KEYS = { Escape: '\uE00C', Tab: '\uE004' };
async function press(key) {
  const url = `${process.env.WEBDRIVER_URL}/session/${app.id}/actions`;
  const value = KEYS[key] ?? key;
  await fetch(url, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ actions: [{ type: 'key', id: 'keys', actions: [{ type: 'keyDown', value }, { type: 'keyUp', value }] }] }) });
  await fetch(url, { method: 'DELETE' });
}

test('Escape in the rename field gives the focus back to the row, and Tab goes on from it', async () => {
  await app.click('.conv-row .conv-options');
  await app.click('.conv-menu [role="menuitem"]', 'Renommer');
  await app.waitFor(() => document.activeElement?.matches('.conv-rename'), 10000);
  await press('Escape');
  await app.waitFor(() => !document.querySelector('.conv-rename') && document.activeElement?.matches('.conv-row .conv-select'), 10000);
  await press('Tab');
  await app.waitFor(() => document.activeElement?.matches('.conv-row .conv-options'), 10000);
});

test('an Arabic title keeps its first words and a long project name keeps to one line', async () => {
  const r = (await app.run(() => {
    const title = document.querySelector('.conv-title');
    const name = document.querySelector('.project-name');
    const text = name.querySelector('.project-name-text') ?? name;
    const line = parseFloat(getComputedStyle(text).lineHeight) || parseFloat(getComputedStyle(text).fontSize) * 1.3;
    return {
      titleDirection: getComputedStyle(title).direction,
      titleCut: title.scrollWidth > title.clientWidth,
      projectLines: Math.round(text.getBoundingClientRect().height / line),
      projectCut: text.scrollWidth > text.clientWidth,
      projectTooltip: name.title,
    };
  })).ok;
  await app.screenshot(join(shots, 'sidebar-rows-fr.png'));
  assert.deepEqual(r, { titleDirection: 'rtl', titleCut: true, projectLines: 1, projectCut: true, projectTooltip: PROJECT });
});

test('every item of the list holds its contents in the height the list gives it, a row being renamed too', async () => {
  // Items are laid out at fixed heights: contents taller than theirs would run over the next.
  const overflowing = () => app.run(() => [...document.querySelectorAll('.conv-item')].flatMap((item) => {
    const room = item.clientHeight - parseFloat(getComputedStyle(item).paddingBottom);
    const inside = [...item.querySelectorAll('*')].map((e) => e.getBoundingClientRect().height +
      parseFloat(getComputedStyle(e).marginTop) + parseFloat(getComputedStyle(e).marginBottom));
    const tallest = Math.max(...inside);
    return tallest > room + 0.5 ? [`${item.dataset.itemKey.split(':')[0]}: ${tallest} px in ${room} px`] : [];
  }));
  assert.deepEqual((await overflowing()).ok, []);
  await app.click('.conv-row .conv-options');
  await app.click('.conv-menu [role="menuitem"]', 'Renommer');
  await app.waitFor(() => document.activeElement?.matches('.conv-rename'), 10000);
  assert.deepEqual((await overflowing()).ok, []);
  await press('Escape');
  await app.waitFor(() => !document.querySelector('.conv-rename'), 10000);
});
