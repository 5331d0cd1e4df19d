// A store of 5,000 conversations in the real window: the sidebar holds only the rows near its
// view, the end of the list is reached by scrolling, and real Tab presses walk the rows past the
// drawn ones, the focus never falling out of the list. Screenshots go to $E2E_SHOTS.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { installedDataHome, launch, offlineEnv, seedCrowd, seedSetting } from './lib.mjs';

const shots = process.env.E2E_SHOTS || tmpdir();
const COUNT = 5000;
let app;

before(async () => {
  const { home, data } = installedDataHome();
  seedSetting(data, 'ui_lang', 'fr');
  seedCrowd(data, COUNT, 2);
  app = await launch({ env: { XDG_DATA_HOME: home, LANG: 'C.UTF-8', ...offlineEnv } });
  await app.setWindowSize(1180, 760);
  await app.waitFor(() => !!document.querySelector('.conv-row'), 60000);
});
after(async () => app?.close());

const KEYS = { Tab: '\uE004' };
async function press(key, times = 1) {
  const url = `${process.env.WEBDRIVER_URL}/session/${app.id}/actions`;
  const value = KEYS[key] ?? key;
  const actions = [];
  for (let i = 0; i < times; i++) actions.push({ type: 'keyDown', value }, { type: 'keyUp', value });
  await fetch(url, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ actions: [{ type: 'key', id: 'keys', actions }] }) });
  await fetch(url, { method: 'DELETE' });
}

const listed = () => app.run(() => ({
  rows: document.querySelectorAll('.conv-row').length,
  height: document.querySelector('.conv-list').scrollHeight,
  titles: [...document.querySelectorAll('.conv-row .conv-title')].map((e) => e.textContent),
}));

test('only the rows near the view are in the page, and scrolling reaches the last one', async () => {
  const top = (await listed()).ok;
  assert.ok(top.rows > 10 && top.rows < 80, `rows drawn: ${top.rows}`);
  assert.ok(top.height > COUNT * 25, `list height: ${top.height}`);
  // The generated conversations share one time: the last made is listed first.
  assert.equal(top.titles[0], `Discussion ${COUNT - 1}`);
  await app.run(() => {
    const list = document.querySelector('.conv-list');
    list.scrollTop = list.scrollHeight;
  });
  await app.waitFor(() => [...document.querySelectorAll('.conv-title')].some((e) => e.textContent === 'Discussion 0'), 10000);
  const end = (await listed()).ok;
  assert.ok(end.rows < 80, `rows drawn at the end: ${end.rows}`);
  await app.screenshot(join(shots, 'sidebar-crowd-end-fr.png'));
  await app.run(() => { document.querySelector('.conv-list').scrollTop = 0; });
  await app.waitFor((first) => document.querySelector('.conv-title')?.textContent === first, 10000, `Discussion ${COUNT - 1}`);
});

test('Tab walks the rows beyond the drawn ones and the focus stays in the list', async () => {
  await app.run(() => document.querySelector('.conv-row .conv-select').focus());
  // Two stops a row (the row, then its options): 120 presses pass 60 rows, past the first view.
  await press('Tab', 120);
  const r = (await app.run(() => {
    const row = document.activeElement?.closest('.conv-row');
    return { title: row?.querySelector('.conv-title')?.textContent ?? null, rows: document.querySelectorAll('.conv-row').length };
  })).ok;
  assert.equal(r.title, `Discussion ${COUNT - 1 - 60}`);
  assert.ok(r.rows < 80, `rows drawn: ${r.rows}`);
});

test('while the list scrolls, the drawn items keep their place and the list its height', async () => {
  // From the middle of the list, up then down a step a frame: the rows coming in are new to the
  // list, the ones already drawn must not move, nor the scroll position jump under the user.
  const r = (await app.run(() => new Promise((resolve) => {
    const list = document.querySelector('.conv-list');
    list.scrollTop = 60000;
    setTimeout(() => {
      const items = list.querySelector('.conv-items');
      const height = list.scrollHeight;
      const moved = new Set();
      let resized = 0;
      const seen = new WeakSet(items.children);
      const watch = new MutationObserver((records) => {
        for (const m of records) {
          if (m.type === 'childList') m.addedNodes.forEach((n) => seen.add(n));
          else if (m.target === items) resized++;
          else if (seen.has(m.target) && m.oldValue !== m.target.getAttribute('style')) moved.add(m.target.dataset.itemKey);
        }
      });
      watch.observe(items, { attributes: true, attributeFilter: ['style'], attributeOldValue: true, childList: true, subtree: true });
      const jumps = [];
      let expected = list.scrollTop;
      let step = 0;
      const tick = () => {
        if (list.scrollTop !== expected) jumps.push({ step, expected, at: list.scrollTop });
        if (step === 60) {
          watch.disconnect();
          return resolve({ moved: [...moved], resized, jumps, height, after: list.scrollHeight });
        }
        list.scrollTop += step++ < 30 ? -100 : 100;
        expected = list.scrollTop;
        requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    }, 500);
  }))).ok;
  assert.deepEqual(r.jumps, []);
  assert.deepEqual(r.moved, []);
  assert.equal(r.resized, 0);
  assert.equal(r.after, r.height);
});

test('the drawn rows hold nothing drawn below full opacity, and the options of a row show on the open one', async () => {
  // An element below full opacity is painted as a group of its own: every drawn row would pay
  // for one on each scroll step. The options button of a row left alone is hidden otherwise.
  const r = (await app.run(() => {
    const rows = [...document.querySelectorAll('.conv-row')];
    const translucent = rows.flatMap((row) => [row, ...row.querySelectorAll('*')])
      .filter((e) => Number(getComputedStyle(e).opacity) < 1).map((e) => e.className.baseVal ?? e.className);
    const options = rows[0].querySelector('.conv-options');
    const hidden = getComputedStyle(options).color;
    rows[0].classList.add('active');
    const shown = getComputedStyle(options).color;
    rows[0].classList.remove('active');
    return { translucent: [...new Set(translucent)], hidden, shown };
  })).ok;
  assert.deepEqual(r.translucent, []);
  assert.equal(r.hidden, 'rgba(0, 0, 0, 0)');
  assert.equal(r.shown, 'rgb(143, 143, 143)');
});
