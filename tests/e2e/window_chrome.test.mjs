// The page's own window chrome in the real window (Linux): no control lies under the drag
// strip, the thread and the sheets scroll below the band of the window buttons, toasts stand
// clear of the composer's controls, and each sheet opens at its top. Measured through the
// window's own geometry and hit testing; screenshots go to $E2E_SHOTS (default: the system's
// temporary folder).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { installedDataHome, launch, offlineEnv, pause, seedSetting, seedThread } from './lib.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const shots = process.env.E2E_SHOTS || tmpdir();
const SHEETS = ['settings', 'assistant', 'personalization', 'models', 'sources', 'stats']; // the navigation's order
let app;

before(async () => {
  // No inference server in this data folder: loading the model fails with an error toast.
  const { home, data } = installedDataHome({ server: '' });
  seedThread(data, 'Déménagement', 8, join(here, 'fixtures', 'long_reply_fr.md'));
  seedSetting(data, 'ui_lang', 'fr');
  app = await launch({ env: { XDG_DATA_HOME: home, LANG: 'C.UTF-8', ...offlineEnv } });
  await app.setWindowSize(1180, 760);
  await app.waitFor(() => !!document.querySelector('.message-assistant .md table'), 20000);
});
after(async () => app?.close());


/**
 * Every control that a press inside the drag strip would reach through it: the strip is hit
 * first and the control lies beneath. Points every 6 pixels over the whole strip.
 */
const controlsUnderStrip = () =>
  app.run(() => {
    const strip = document.querySelector('.window-drag-strip').getBoundingClientRect();
    const found = new Set();
    for (let y = strip.top + 1; y < strip.bottom; y += 6) {
      for (let x = strip.left + 1; x < strip.right; x += 6) {
        const stack = document.elementsFromPoint(x, y);
        if (!stack[0]?.classList.contains('window-drag-strip')) continue;
        const control = stack.slice(1).find((el) => el.closest('button, a[href], input, select, textarea, [role="button"], [tabindex]'));
        if (control) {
          const el = control.closest('button, a[href], input, select, textarea, [role="button"], [tabindex]');
          found.add(`${el.tagName.toLowerCase()}.${el.className} "${el.textContent.trim().slice(0, 30)}"`);
        }
      }
    }
    return [...found];
  }).then((r) => r.ok);

/** Where the scrolling content of an element starts: below its top border. */
const contentTop = (selector) =>
  app.run((s) => {
    const el = document.querySelector(s);
    return el.getBoundingClientRect().top + el.clientTop;
  }, selector).then((r) => r.ok);
const bandBottom = () => app.run(() => document.querySelector('.window-controls').getBoundingClientRect().bottom).then((r) => r.ok);

const scrollTo = (selector, where) =>
  app.run((s, w) => {
    const el = document.querySelector(s);
    el.scrollTop = w === 'top' ? 0 : w === 'middle' ? (el.scrollHeight - el.clientHeight) / 2 : el.scrollHeight;
    return el.scrollTop;
  }, selector, where);

const openNav = async () => {
  if (!(await app.run(() => !!document.querySelector('.settings-nav-slot:not(.is-collapsed)'))).ok) {
    await app.click('.sidebar-footer .sidebar-action');
  }
};
const openSheet = async (i) => {
  await openNav();
  await app.click(`.settings-nav-item:nth-child(${i + 1})`);
  await app.waitFor(() => !!document.querySelector('.main-sheet .stats-shell, .main-sheet .model-shell, .main-sheet .sources-shell'), 10000);
  await pause(450); // the navigation's slide
};

test('the thread scrolls below the window buttons, and no control lies under the strip', async () => {
  for (const where of ['top', 'middle', 'bottom']) {
    await scrollTo('.thread', where);
    await pause(150);
    assert.deepEqual(await controlsUnderStrip(), [], `thread scrolled to the ${where}`);
  }
  await scrollTo('.thread', 'middle');
  const [top, band] = [await contentTop('.thread'), await bandBottom()];
  assert.ok(top >= band, `the thread's content starts at ${top}, the window buttons end at ${band}`);
  await app.screenshot(join(shots, 'window-chrome-thread-fr.png'));
});

test('a toast stands clear of the send button and the model chip', async () => {
  for (const width of [880, 1180]) {
    await app.setWindowSize(width, 760);
    // Sending asks for the model, whose loading fails here: an error toast.
    await app.type('.composer textarea', 'Bonjour');
    await app.click('.composer .btn-send');
    await app.waitFor(() => document.querySelectorAll('.toast-error').length > 0, 20000);
    await pause(300);
    const r = await app.run(() => {
      const box = (el) => el.getBoundingClientRect();
      const meets = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
      const controls = [...document.querySelectorAll('.composer .btn-send, .composer-model-chip')].map(box);
      const toasts = [...document.querySelectorAll('.toast')].map(box);
      return { controls: controls.length, toasts: toasts.length, overlaps: toasts.filter((t) => controls.some((c) => meets(t, c))).length };
    });
    assert.equal(r.ok.controls, 2, 'the send button and the model chip are drawn');
    assert.equal(r.ok.overlaps, 0, `at ${width} px: ${JSON.stringify(r.ok)}`);
    await app.screenshot(join(shots, `window-chrome-toast-fr-${width}.png`));
  }
  await app.setWindowSize(1180, 760);
});

test('a press in the middle of "Général" reaches it: no part of a sheet or the navigation lies under the strip', async () => {
  await openSheet(1);
  const centre = await app.run(() => {
    const r = [...document.querySelectorAll('.settings-nav-item')].find((b) => b.textContent === 'Général').getBoundingClientRect();
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
  });
  await app.pointerClick(centre.ok.x, centre.ok.y);
  await app.waitFor(() => document.querySelector('.settings-nav-item.is-active')?.textContent === 'Général', 5000);
  for (const width of [1180, 880]) {
    await app.setWindowSize(width, 760);
    for (const [i, name] of SHEETS.entries()) {
      await openSheet(i);
      for (const where of ['top', 'middle', 'bottom']) {
        await scrollTo('.main-sheet', where);
        await pause(150);
        assert.deepEqual(await controlsUnderStrip(), [], `sheet ${name} at ${width} px scrolled to the ${where}`);
      }
      const [top, band] = [await contentTop('.main-sheet'), await bandBottom()];
      assert.ok(top >= band, `sheet ${name}: content from ${top}, window buttons to ${band}`);
    }
    await app.screenshot(join(shots, `window-chrome-stats-fr-${width}.png`));
  }
  await app.setWindowSize(1180, 760);
});

test('each sheet opens at its top', async () => {
  await openSheet(0);
  const scrolled = await scrollTo('.main-sheet', 'bottom');
  assert.ok(scrolled.ok > 0, 'the general sheet is long enough to scroll');
  for (const i of [1, 3, 0]) {
    await openSheet(i);
    assert.equal((await app.run(() => document.querySelector('.main-sheet').scrollTop)).ok, 0, `sheet ${SHEETS[i]}`);
    await scrollTo('.main-sheet', 'bottom');
  }
});
