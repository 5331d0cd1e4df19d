// What is open above the window, in the real window: the top layer (a menu, a panel, the
// search popup, a confirmation, the project modal) takes Escape and nothing below it sees the
// key; the window's shortcuts do nothing under a popup or a dialog; nothing of the page is
// drawn or pressed through an open overlay's backdrop but the window buttons; the top rail
// stays above the mode banner; a dialog keeps the focus while open and gives it back when it
// closes. Keys are real key presses (WebDriver actions) to the focused element.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { installedDataHome, launch, offlineEnv, pause, seedSetting, seedThread } from './lib.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const shots = process.env.E2E_SHOTS || tmpdir();
let app;

before(async () => {
  const { home, data } = installedDataHome();
  seedThread(data, 'Déménagement', 2, join(here, 'fixtures', 'long_reply_fr.md'));
  seedSetting(data, 'ui_lang', 'fr');
  // Every reply streams five words, then waits: it is still streaming while the keys are pressed.
  const script = join(mkdtempSync(join(tmpdir(), 'quorel-layers-')), 'turns.json');
  const words = Array.from({ length: 12 }, (_, i) => `mot${i} `);
  writeFileSync(script, JSON.stringify([{ chunks: words, stall_after: 5, stall_ms: 600000 }]));
  app = await launch({ env: { XDG_DATA_HOME: home, LANG: 'C.UTF-8', LLAMA_FAKE_SCRIPT: script, ...offlineEnv } });
  await app.setWindowSize(1180, 760);
  await fresh();
});
after(async () => app?.close());

/**
 * The page as it starts: the seeded conversation open, the model ready, nothing open. What a
 * row left behind (a reply, a new conversation) goes first.
 */
async function fresh() {
  await app.run(async () => {
    const q = window.__QUOREL__;
    await q.invoke('stop_generation');
    for (const c of await q.invoke('list_conversations')) if (c.title !== 'Déménagement') await q.invoke('delete_conversation', { id: c.id });
  });
  // The reload goes in a call of its own that answers before the page goes.
  await app.run(() => {
    window.stale = true;
    setTimeout(() => location.reload(), 0);
  });
  await app.waitFor(() => !window.stale && !!document.querySelector('.message-assistant .md'), 20000);
  await app.waitFor(() => !!document.querySelector('.sidebar-footer .status-dot.ready'), 30000);
}

const KEYS = { Escape: '\uE00C', Tab: '\uE004', Shift: '\uE008', Control: '\uE009' };
/** A real press of `key` (with `mods` held) to whatever has the focus. */
async function press(key, ...mods) {
  const seq = [...mods, key].map((k) => KEYS[k] ?? k);
  const actions = [...seq.map((value) => ({ type: 'keyDown', value })), ...seq.reverse().map((value) => ({ type: 'keyUp', value }))];
  const url = `${process.env.WEBDRIVER_URL}/session/${app.id}/actions`;
  await fetch(url, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ actions: [{ type: 'key', id: 'keys', actions }] }) });
  await fetch(url, { method: 'DELETE' });
  await pause(250);
}

const focus = (selector) => app.run((s) => document.querySelector(s).focus(), selector);
/** Clicks like a person: the control takes the focus first. */
const use = (selector, text) =>
  app.run((s, t) => {
    const el = [...document.querySelectorAll(s)].find((e) => t == null || e.textContent.trim() === t);
    if (!el) throw new Error(`no element ${s} ${t ?? ''}`);
    el.focus();
    el.click();
  }, selector, text);

/** What is open, read from the window. */
const state = () =>
  app.run(() => ({
    menu: !!document.querySelector('.conv-menu'),
    datePanel: !!document.querySelector('.stats-date-menu'),
    search: !!document.querySelector('.search-popup'),
    confirm: !!document.querySelector('.modal-card:not(.project-modal)'),
    project: !!document.querySelector('.project-modal'),
    sheet: document.querySelector('.main-sheet') ? document.querySelector('.settings-nav-item.is-active')?.textContent ?? 'sheet' : null,
    nav: !!document.querySelector('.settings-nav-slot:not(.is-collapsed)'),
    streaming: !!document.querySelector('.composer .btn-send.is-stop'),
    conversations: document.querySelectorAll('.conv-row').length,
  })).then((r) => r.ok);

const openSheet = async (name) => {
  await use('.sidebar-footer .sidebar-settings');
  await app.waitFor(() => !!document.querySelector('.settings-nav-slot:not(.is-collapsed)'));
  await use('.settings-nav-item', name);
  await app.waitFor((n) => document.querySelector('.settings-nav-item.is-active')?.textContent === n && !!document.querySelector('.main-sheet'), 10000, name);
  await pause(400); // the navigation's slide
};
const openMenu = async () => {
  await use('.conv-row .conv-options');
  await app.waitFor(() => !!document.querySelector('.conv-menu'));
};
const openSearch = async () => {
  await use('.sidebar-top .sidebar-icon-btn');
  await app.waitFor(() => document.activeElement?.matches('.search-popup input'));
};
const openReset = async () => {
  await openSheet('Général');
  await use('.btn-model.danger', 'Réinitialiser Quorel');
  await app.waitFor(() => !!document.querySelector('.modal-card'));
};
const openProject = async () => {
  await use('.sidebar-action', 'Nouveau projet');
  await app.waitFor(() => !!document.querySelector('.project-modal'), 10000);
};
const startReply = async () => {
  await app.type('.composer textarea', 'Bonjour');
  await app.click('.composer .btn-send');
  await app.waitFor(() => !!document.querySelector('.composer .btn-send.is-stop') && document.querySelector('.message-assistant:last-of-type')?.textContent.includes('mot4'), 20000);
};

const base = { menu: false, datePanel: false, search: false, confirm: false, project: false, sheet: null, nav: false, streaming: false, conversations: 1 };

// Each row: what is opened, in order; the key pressed; what is open after it.
const ROWS = [
  ['Escape on the menu during a reply closes the menu only', [startReply, openMenu], ['Escape'], { streaming: true }],
  ['Escape on the menu over Réglages closes the menu only', [() => openSheet('Général'), openMenu], ['Escape'], { sheet: 'Général', nav: true }],
  ['Escape on the rename field cancels the rename only', [() => openSheet('Général'), openMenu, () => use('.conv-menu-item', 'Renommer')], ['Escape'], { sheet: 'Général', nav: true }],
  ['Escape on the date panel closes the panel only', [() => openSheet('Statistiques'), () => use('.stats-date-btn')], ['Escape'], { sheet: 'Statistiques', nav: true }],
  ['Escape on the search popup over Réglages closes the popup only', [() => openSheet('Général'), openSearch], ['Escape'], { sheet: 'Général', nav: true }],
  ['Escape on the reset confirmation closes it only', [openReset], ['Escape'], { sheet: 'Général', nav: true }],
  ['Escape on the project modal during a reply closes it only', [startReply, openProject], ['Escape'], { streaming: true }],
  ['Escape with only Réglages open closes the sheet', [() => openSheet('Général')], ['Escape'], {}],
  ['Escape during a reply stops it', [startReply], ['Escape'], {}],
  ['Ctrl+F under the project modal does nothing', [openProject], ['f', 'Control'], { project: true }],
  ['Ctrl+N under the project modal does nothing', [() => openSheet('Général'), openProject], ['n', 'Control'], { project: true, sheet: 'Général', nav: true }],
  ['Ctrl+N under the reset confirmation does nothing', [openReset], ['n', 'Control'], { confirm: true, sheet: 'Général', nav: true }],
  ['Ctrl+K under the reset confirmation does nothing', [openReset], ['k', 'Control'], { confirm: true, sheet: 'Général', nav: true }],
  ['Ctrl+N under the search popup does nothing', [openSearch], ['n', 'Control'], { search: true }],
  ['Ctrl+F with a menu open opens the search and closes the menu', [openMenu], ['f', 'Control'], { search: true }],
];

test('the top layer takes the key, and the shortcuts wait under a popup or a dialog', async () => {
  const failures = [];
  for (const [name, steps, [key, ...mods], want] of ROWS) {
    for (const step of steps) await step();
    await press(key, ...mods);
    let got = await state();
    // A stopped reply takes a moment to end.
    if (!want.streaming && got.streaming) {
      await app.waitFor(() => !document.querySelector('.composer .btn-send.is-stop'), 10000).catch(() => {});
      got = await state();
    }
    try {
      assert.deepEqual(got, { ...base, ...want });
    } catch {
      failures.push(`${name}: ${JSON.stringify(got)}`);
    }
    await fresh();
  }
  assert.deepEqual(failures, []);
});

/**
 * The points of the window (every 16 pixels) where something other than the overlay, the
 * window buttons or a toast (which tells about the overlay's own actions) would take a press.
 */
const through = (overlay) =>
  app.run((o) => {
    const found = new Set();
    for (let y = 2; y < innerHeight; y += 16) {
      for (let x = 2; x < innerWidth; x += 16) {
        const el = document.elementFromPoint(x, y);
        if (!el || el.closest(`${o}, .window-controls, .toast`)) continue;
        found.add(`${el.tagName.toLowerCase()}.${[...el.classList].join('.')} "${el.textContent.trim().slice(0, 24)}"`);
      }
    }
    return [...found];
  }, overlay).then((r) => r.ok);

test('nothing of the page lies above an open overlay, whatever is open below it', async () => {
  const cases = [
    ['search popup over Réglages', [() => openSheet('Général'), openSearch], '.search-popup-backdrop'],
    ['search popup over the chat', [openSearch], '.search-popup-backdrop'],
    ['search popup with the sidebar collapsed', [() => use('.sidebar-top [aria-label="Réduire la barre latérale"]'), openSearch], '.search-popup-backdrop'],
    ['reset confirmation', [openReset], '.modal-backdrop'],
    ['project modal over Statistiques', [() => openSheet('Statistiques'), openProject], '.modal-backdrop'],
  ];
  const failures = [];
  for (const [name, steps, overlay] of cases) {
    for (const step of steps) await step();
    await pause(300);
    const found = await through(overlay);
    if (found.length) failures.push(`${name}: ${found.join(', ')}`);
    if (name === 'search popup over Réglages') await app.screenshot(join(shots, 'layers-search-over-settings-fr.png'));
    await fresh();
  }
  assert.deepEqual(failures, []);
});

test('the top rail stays above the mode banner', async () => {
  await use('.sidebar-top [aria-label="Réduire la barre latérale"]');
  await use('.composer [aria-label="Activer le mode éphémère"]');
  await app.waitFor(() => !!document.querySelector('.mode-banner'));
  // The banner lets presses through; made hit-testable for the time of the reading, it shows
  // what is painted on top.
  const hidden = await app.run(() => {
    const banner = document.querySelector('.mode-banner');
    banner.style.pointerEvents = 'auto';
    const under = [...document.querySelectorAll('.chrome-rail button')].filter((b) => {
      const r = b.getBoundingClientRect();
      return document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)?.closest('button') !== b;
    }).map((b) => b.getAttribute('aria-label'));
    banner.style.pointerEvents = '';
    return under;
  });
  await app.screenshot(join(shots, 'layers-rail-banner-fr.png'));
  assert.deepEqual(hidden.ok, []);
  await use('.chrome-rail [aria-label="Ouvrir la barre latérale"]');
  await app.waitFor(() => !document.querySelector('.app-shell.sidebar-collapsed'));
  await fresh();
});

test('a dialog keeps the focus while open and gives it back to what opened it', async () => {
  const active = () => app.run(() => {
    const a = document.activeElement;
    return a === document.body ? 'body' : `${a.tagName.toLowerCase()}.${a.className}`;
  }).then((r) => r.ok);
  const inside = (selector) => app.run((s) => !!document.activeElement?.closest(s), selector).then((r) => r.ok);
  const cases = [
    ['search popup', openSearch, '.search-popup', 'button.sidebar-icon-btn'],
    ['reset confirmation', openReset, '.modal-card', 'button.btn-model danger'],
    ['project modal', openProject, '.project-modal', 'button.sidebar-action'],
  ];
  const failures = [];
  for (const [name, open, dialog, opener] of cases) {
    await open();
    await pause(300);
    for (let i = 0; i < 14; i++) {
      await press('Tab', ...(i % 3 === 2 ? ['Shift'] : []));
      if (!(await inside(dialog))) {
        failures.push(`${name}: Tab ${i + 1} left it for ${await active()}`);
        break;
      }
    }
    await press('Escape');
    const back = await active();
    if (back !== opener) failures.push(`${name}: after Escape the focus is on ${back}`);
    await fresh();
  }
  assert.deepEqual(failures, []);
});
