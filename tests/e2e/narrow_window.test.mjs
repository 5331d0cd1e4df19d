// The window when the page is narrower than the style sheet's 840-pixel breakpoint, in French and
// English: with the desktop's text at 1.25 in a 1000-pixel window and at 1.6 in a 1180-pixel
// one, the rail's button opens the sidebar over the page, Escape closes it and gives the focus
// back, and every settings section is reached from it; on an 800 x 600 screen (a display of the
// test's own, under openbox) the window opens within the screen and keeps that layout.
// Screenshots go to $E2E_SHOTS.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { installedDataHome, launch, offlineEnv, pause, seedSetting, seedThread, until } from './lib.mjs';

const here = dirname(fileURLToPath(import.meta.url));

const shots = process.env.E2E_SHOTS || tmpdir();
const SECTIONS = {
  fr: ['Général', 'Assistant', 'Personnalisation', 'Modèles', 'Sources', 'Statistiques'],
  en: ['General', 'Assistant', 'Personalization', 'Models', 'Sources', 'Statistics'],
};
const SETTINGS = { fr: 'Réglages', en: 'Settings' };
const spawned = [];
after(() => spawned.forEach((p) => p.kill()));

function dataHome(lang) {
  const { home, data } = installedDataHome();
  seedSetting(data, 'ui_lang', lang);
  seedThread(data, lang === 'fr' ? 'Déménagement à Lyon' : 'Moving to Lyon', 2, join(here, 'fixtures', 'long_reply_fr.md'));
  return home;
}

const KEYS = { Escape: '\uE00C' };
async function press(app, key) {
  const url = `${process.env.WEBDRIVER_URL}/session/${app.id}/actions`;
  const value = KEYS[key] ?? key;
  await fetch(url, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ actions: [{ type: 'key', id: 'keys', actions: [{ type: 'keyDown', value }, { type: 'keyUp', value }] }] }) });
  await fetch(url, { method: 'DELETE' });
}

/**
 * A real pointer click in the middle of the first visible element matching `selector` (with
 * `text`), once it stands still and no transition runs (a slot may still be sliding, or not
 * have begun to: an element in a slot that has not begun to open stands still, but does not
 * take the pointer yet). WebDriver places the pointer in
 * the window's pixels, which the desktop's text scale (`app.zoom`) makes larger than the page's.
 */
async function clickOn(app, selector, text = null) {
  const at = await app.waitFor((s, t) => new Promise((resolve) => {
    const find = () => [...document.querySelectorAll(s)].find((e) => e.getClientRects().length > 0 && (t === null || e.textContent.trim() === t));
    const centre = () => {
      const r = find()?.getBoundingClientRect();
      return r ? [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)] : null;
    };
    const sliding = () => document.getAnimations().some((a) => a instanceof CSSTransition);
    const first = centre();
    requestAnimationFrame(() => requestAnimationFrame(() => {
      const second = centre();
      resolve(first && second && first[0] === second[0] && first[1] === second[1] && !sliding() ? first : null);
    }));
  }), 10000, selector, text);
  await app.pointerClick(...at.map((v) => Math.round(v * (app.zoom ?? 1))));
}

const overlayOpen = (app) => app.run(() => !!document.querySelector('.app-shell.has-side-overlay')).then((r) => r.ok);

/** The narrow layout, driven as a person would: the rail's button, Escape, every section. */
async function checkNarrowLayout(app, lang, name) {
  const width = (await app.run(() => window.innerWidth)).ok;
  assert.ok(width <= 840, `${name}: the page is ${width} CSS pixels wide`);
  await app.waitFor(() => !!document.querySelector('.message-assistant .md'), 20000);
  await app.screenshot(join(shots, `narrow-${name}-${lang}-closed.png`));

  await clickOn(app, '.chrome-rail .chrome-open-sidebar');
  await app.waitFor(() => !!document.querySelector('.app-shell.has-side-overlay'), 10000);
  // Drawn where the pointer finds it: the sidebar's New chat lies on top at its own place.
  await app.waitFor(() => {
    const b = document.querySelector('.sidebar .sidebar-action');
    const r = b?.getBoundingClientRect();
    return !!r && r.width > 0 && document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)?.closest('.sidebar-action') === b;
  }, 10000);
  await app.screenshot(join(shots, `narrow-${name}-${lang}-sidebar.png`));
  await press(app, 'Escape');
  await app.waitFor(() => !document.querySelector('.app-shell.has-side-overlay') && document.activeElement?.matches('.chrome-open-sidebar'), 10000);

  const reached = [];
  for (const section of SECTIONS[lang]) {
    await clickOn(app, '.chrome-rail .chrome-open-sidebar');
    await app.waitFor(() => !!document.querySelector('.app-shell.has-side-overlay'), 10000);
    if ((await app.run(() => document.getElementById('settings-nav').classList.contains('is-collapsed'))).ok) {
      await clickOn(app, '.sidebar-footer .sidebar-settings');
    }
    await clickOn(app, '.settings-nav-item', section);
    await app.waitFor((s) => document.querySelector('.settings-nav-item.is-active')?.textContent === s && !document.querySelector('.has-side-overlay'), 10000, section);
    reached.push(section);
    if (section === SECTIONS[lang][0]) {
      await clickOn(app, '.chrome-rail .chrome-open-sidebar');
      await app.waitFor(() => !!document.querySelector('.settings-nav-slot:not(.is-collapsed)') && !!document.querySelector('.has-side-overlay'), 10000);
      await pause(400);  // the slots' width animation
      await app.screenshot(join(shots, `narrow-${name}-${lang}-settings.png`));
      await press(app, 'Escape');
      await app.waitFor(() => !document.querySelector('.has-side-overlay'), 10000);
    }
  }
  assert.deepEqual(reached, SECTIONS[lang]);
  assert.equal(await overlayOpen(app), false);
}

for (const [scale, windowWidth] of [[1.25, 1000], [1.6, 1180]]) {
  for (const lang of ['fr', 'en']) {
    test(`text at ${scale} in a ${windowWidth}-pixel window (${lang}): the rail opens the sidebar and every settings section`, async () => {
      const app = await launch({ env: { XDG_DATA_HOME: dataHome(lang), LANG: 'C.UTF-8', GDK_DPI_SCALE: String(scale), ...offlineEnv } });
      app.zoom = scale;
      try {
        await app.waitFor(() => !!document.querySelector('.app-shell'), 20000);
        await app.setWindowSize(windowWidth, 760);
        await app.waitFor(() => window.innerWidth <= 840, 10000);
        await checkNarrowLayout(app, lang, `scale-${scale}`);
      } finally {
        await app.close();
      }
    });
  }
}

const x = (display, program, ...args) => execFileSync(program, args, { encoding: 'utf8', env: { ...process.env, DISPLAY: display } }).trim();

async function smallScreen() {
  let n = 160;
  while (existsSync(`/tmp/.X11-unix/X${n}`) || existsSync(`/tmp/.X${n}-lock`)) n++;
  const display = `:${n}`;
  spawned.push(spawn('Xvfb', [display, '-screen', '0', '800x600x24', '-nolisten', 'tcp'], { stdio: 'ignore' }));
  await until('the 800 x 600 display', () => existsSync(`/tmp/.X11-unix/X${n}`), 20000);
  spawned.push(spawn('openbox', ['--sm-disable'], { stdio: 'ignore', env: { ...process.env, DISPLAY: display } }));
  await until('its window manager', () => {
    try {
      return /window id # 0x/.test(x(display, 'xprop', '-root', '_NET_SUPPORTING_WM_CHECK'));
    } catch {
      return false;
    }
  }, 20000);
  return display;
}

test('on an 800 x 600 screen the window opens within it, in the narrow layout', async () => {
  const display = await smallScreen();
  for (const lang of ['fr', 'en']) {
    const app = await launch({ env: { XDG_DATA_HOME: dataHome(lang), LANG: 'C.UTF-8', DISPLAY: display, ...offlineEnv } });
    try {
      await app.waitFor(() => !!document.querySelector('.app-shell'), 20000);
      const id = await until('the window', () => {
        try {
          return x(display, 'xdotool', 'search', '--onlyvisible', '--name', '^Quorel$').split('\n')[0];
        } catch {
          return null;
        }
      }, 20000);
      const g = Object.fromEntries(x(display, 'xdotool', 'getwindowgeometry', '--shell', id).split('\n').map((l) => l.split('=')));
      const [left, right, top, bottom] = (x(display, 'xprop', '-id', id, '_GTK_FRAME_EXTENTS').split('=')[1] ?? '0,0,0,0').split(',').map(Number);
      const shown = { x: +g.X + left, y: +g.Y + top, right: +g.X + +g.WIDTH - right, bottom: +g.Y + +g.HEIGHT - bottom };
      assert.ok(shown.x >= 0 && shown.y >= 0 && shown.right <= 800 && shown.bottom <= 600, `${lang}: the window lies at ${JSON.stringify(shown)}`);
      // The page's own window buttons lie within the screen too.
      const close = (await app.run(() => document.querySelector('.window-control.is-close').getBoundingClientRect().right)).ok;
      assert.ok(close <= (await app.run(() => window.innerWidth)).ok, `${lang}: the close button ends at ${close}`);
      await checkNarrowLayout(app, lang, '800x600');
    } finally {
      await app.close();
    }
  }
});
