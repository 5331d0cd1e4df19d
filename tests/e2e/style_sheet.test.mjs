// The style sheet's values, read from the computed styles of the real window: the chat screen
// with a seeded conversation (a long Markdown reply), its conversation menu, an attachment
// preview, a reply that waits for its first word, and the pointer resting on a message.
// States the page only passes through (a loading dot, a full context, a busy avatar, macOS) are
// put on the real elements for the time of one reading.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { installedDataHome, launch, offlineEnv, seedThread } from './lib.mjs';

const here = dirname(fileURLToPath(import.meta.url));
let app;

before(async () => {
  const { home, data } = installedDataHome();
  seedThread(data, 'Moving', 2, join(here, 'fixtures', 'long_reply_en.md'));
  // The next reply waits long before its first word: the thinking line stays up.
  const script = join(mkdtempSync(join(tmpdir(), 'quorel-style-')), 'turns.json');
  writeFileSync(script, JSON.stringify([{ delay_ms: 600000, chunks: ['late'] }]));
  app = await launch({ env: { XDG_DATA_HOME: home, LANG: 'C.UTF-8', LANGUAGE: 'en', LLAMA_FAKE_SCRIPT: script, ...offlineEnv } });
  await app.waitFor(() => !!document.querySelector('.message-assistant .md pre'), 20000);
  await app.waitFor(() => !!document.querySelector('.sidebar-footer .status-dot.ready'), 30000);
  await app.run(() => document.querySelectorAll('.toast-close').forEach((b) => b.click()));
});
after(async () => app?.close());

const rgb = (hex) => {
  const n = parseInt(hex.slice(1), 16);
  return `rgb(${n >> 16}, ${(n >> 8) & 255}, ${n & 255})`;
};
const expected = (want) => (typeof want === 'string' && /^#[0-9a-f]{6}$/i.test(want) ? rgb(want) : want);

// Each row: [selector, property, expected value, state]. A state gives, for the time of the
// reading, the whole class list (`cls`) of the element read or of the element `on`, and the
// document element's (`root`). Colours are written as #rrggbb, lengths as the window computes
// them.
async function check(rows) {
  const read = await app.run((list) => list.map(([sel, prop, , state = {}]) => {
    const html = document.documentElement;
    const holder = document.querySelector(state.on ?? sel);
    if (!holder) return `no element ${state.on ?? sel}`;
    const saved = [holder.className, html.className];
    if (state.cls !== undefined) holder.className = state.cls;
    if (state.root !== undefined) html.className = state.root;
    const el = document.querySelector(sel);
    const value = el ? getComputedStyle(el)[prop] : `no element ${sel}`;
    [holder.className, html.className] = saved;
    return value;
  }), rows);
  const wrong = rows
    .map(([sel, prop, want, state], i) => ({ where: state ? `${sel} ${JSON.stringify(state)}` : sel, prop, want: expected(want), got: read.ok[i] }))
    .filter((r) => r.got !== r.want);
  assert.deepEqual(wrong, [], 'computed styles that differ');
}

// Moves the real pointer (WebDriver actions) to the middle of the first element of `selector`.
async function pointAt(selector) {
  const r = await app.run((s) => {
    const el = document.querySelector(s);
    el.scrollIntoView({ block: 'center' });
    const b = el.getBoundingClientRect();
    return [Math.round(b.left + b.width / 2), Math.round(b.top + b.height / 2)];
  }, selector);
  await app.pointerMove(...r.ok);
}

const composerButton = (n) => `.composer-actions > .btn-attach:nth-child(${n})`;

test('the chat screen at rest', async () => {
  await check([
    // Thread and messages.
    ['.thread-inner', 'paddingBottom', '120px'],
    ['.thread-inner', 'rowGap', '22px'],
    ['.message-user', 'marginBottom', '0px'],
    ['.message-user', 'animationName', 'fadeIn'],
    ['.message-user', 'animationDuration', '0.18s'],
    ['.message-user .message-body', 'maxWidth', 'min(85%, 560px)'],
    ['.message-user .message-text', 'borderTopLeftRadius', '22px'],
    ['.message-user .message-text', 'backgroundColor', '#f4f4f4'],
    ['.message-assistant .md pre', 'backgroundColor', '#0d0d0d'],
    ['.message-assistant .md pre', 'borderTopLeftRadius', '12px'],
    ['.message-assistant .md pre code', 'color', '#f4f4f4'],
    ['.message-assistant .md-link', 'textDecorationStyle', 'dotted'],
    ['.message-assistant .md-link', 'textDecorationLine', 'underline'],
    // The avatar's pixels while the reply streams, and while it is still blank.
    ['.message-assistant .message-avatar .px', 'animationName', 'px-nudge-y', { on: '.message-assistant .message-avatar', cls: 'message-avatar is-busy' }],
    ['.message-assistant .message-avatar .px', 'animationDuration', '0.42s', { on: '.message-assistant .message-avatar', cls: 'message-avatar is-busy' }],
    ['.message-assistant .message-avatar .px:nth-child(2)', 'animationName', 'px-nudge-x', { on: '.message-assistant .message-avatar', cls: 'message-avatar is-busy' }],
    ['.message-assistant .message-avatar .px:nth-child(2)', 'animationDelay', '0.07s', { on: '.message-assistant .message-avatar', cls: 'message-avatar is-busy' }],
    ['.message-assistant .message-avatar .px', 'animationName', 'px-blink', { on: '.message-assistant .message-avatar', cls: 'message-avatar is-busy is-thinking' }],
    ['.message-assistant .message-avatar .px', 'animationDuration', '0.72s', { on: '.message-assistant .message-avatar', cls: 'message-avatar is-busy is-thinking' }],
    ['.message-assistant .message-avatar .px:nth-child(3)', 'animationDelay', '0.24s', { on: '.message-assistant .message-avatar', cls: 'message-avatar is-busy is-thinking' }],
    // Composer.
    ['.composer', 'borderTopLeftRadius', '24px'],
    ['.composer-model-chip', 'maxWidth', '140px'],
    [composerButton(2), 'color', '#c45a2d', { cls: 'btn-attach is-web-on' }],
    [composerButton(2), 'backgroundColor', '#ffe0d4', { cls: 'btn-attach is-web-on' }],
    [composerButton(3), 'color', '#c45a2d', { cls: 'btn-attach is-on' }],
    [composerButton(3), 'backgroundColor', '#ffe0d4', { cls: 'btn-attach is-on' }],
    ['.composer-context', 'color', '#5d5d5d'],
    ['.composer-context-pct', 'color', '#c47a2a', { on: '.composer-context', cls: 'composer-context level-warn' }],
    ['.composer-context-pct', 'color', '#b42318', { on: '.composer-context', cls: 'composer-context level-critical' }],
    // Status dots: the footer tells the server's state, a row its conversation's.
    ['.sidebar-footer .status-dot', 'width', '6px'],
    ['.sidebar-footer .status-dot', 'height', '6px'],
    ['.sidebar-footer .status-dot', 'backgroundColor', '#10a37f'],
    ['.sidebar-footer .status-dot', 'backgroundColor', '#e0a100', { cls: 'status-dot loading' }],
    ['.sidebar-footer .status-dot', 'animationName', 'blink', { cls: 'status-dot loading' }],
    ['.sidebar-footer .status-dot', 'animationDuration', '1s', { cls: 'status-dot loading' }],
    ['.sidebar-footer .status-dot', 'animationTimingFunction', 'steps(1)', { cls: 'status-dot loading' }],
    ['.sidebar-footer .status-dot', 'backgroundColor', '#e24b4a', { cls: 'status-dot idle' }],
    ['.conv-row .status-dot', 'width', '6px'],
    ['.conv-row .status-dot', 'backgroundColor', '#d0d0d0'],
    ['.conv-row .status-dot', 'backgroundColor', '#10a37f', { cls: 'status-dot ready' }],
    ['.conv-row .status-dot', 'backgroundColor', '#d0d0d0', { cls: 'status-dot loading' }],
    ['.conv-row .status-dot', 'animationName', 'blink', { cls: 'status-dot loading' }],
    // macOS leaves the system's buttons 32 px at the top, 12 in full screen.
    ['.sidebar', 'paddingTop', '32px', { root: 'platform-macos' }],
    ['.sidebar', 'paddingTop', '12px', { root: 'platform-macos is-fullscreen' }],
    ['.chrome-rail', 'top', '32px', { root: 'platform-macos' }],
    ['.chrome-rail', 'top', '12px', { root: 'platform-macos is-fullscreen' }],
  ]);
});

test('the conversation menu and the attachment preview', async () => {
  await app.click('.conv-options');
  await app.waitFor(() => !!document.querySelector('.conv-menu'));
  await check([
    ['.conv-menu', 'position', 'fixed'],
    ['.conv-menu', 'zIndex', '1000'],
    ['.conv-menu', 'borderTopLeftRadius', '10px'],
    ['.conv-menu', 'minWidth', '180px'],
    ['.conv-menu', 'maxWidth', '240px'],
    ['.conv-menu', 'maxHeight', '320px'],
    ['.conv-menu', 'backgroundColor', '#ffffff'],
  ]);
  await app.key(null, 'Escape');
  await app.waitFor(() => !document.querySelector('.conv-menu'));

  const dir = mkdtempSync(join(tmpdir(), 'quorel-style-'));
  writeFileSync(join(dir, 'notes.txt'), 'Buy bread.');
  await app.service('automation.drop', { paths: [join(dir, 'notes.txt')] });
  await app.waitFor(() => !!document.querySelector('.composer-file-open'), 45000);
  await app.click('.composer-file-open');
  await app.waitFor(() => !!document.querySelector('.attach-preview'));
  const height = (await app.run(() => window.innerHeight)).ok;
  await check([
    ['.attach-preview-backdrop', 'zIndex', '80'],
    ['.attach-preview', 'maxWidth', '640px'],
    ['.attach-preview', 'maxHeight', `${0.8 * height}px`],
  ]);
  await app.key(null, 'Escape');
  await app.waitFor(() => !document.querySelector('.attach-preview'));
  await app.click('.composer-file-remove');
});

test('the pointer shows the actions of the user\'s messages and turns the compact icon', async (t) => {
  const fine = await app.run(() => matchMedia('(hover: hover) and (pointer: fine)').matches);
  if (!fine.ok) return t.skip('this window reports no fine pointer that hovers');
  await pointAt('.composer-input');
  await check([
    ['.message-user .message-actions', 'opacity', '0'],
    ['.btn-compact svg', 'animationName', 'none'],
  ]);
  await pointAt('.message-user .message-text');
  await check([['.message-user .message-actions', 'opacity', '1']]);
  await pointAt('.btn-compact');
  await check([
    ['.btn-compact svg', 'animationName', 'spin'],
    ['.btn-compact svg', 'animationDuration', '1.8s'],
    ['.btn-compact svg', 'animationDuration', '0.9s', { on: '.btn-compact', cls: 'btn-attach btn-compact is-spin' }],
  ]);
  await pointAt('.composer-input');
});

test('a reply that has not begun: the thinking line, its dots and the conversation\'s dot', async () => {
  await app.type('.composer-input', 'How many boxes?');
  await app.waitFor(() => !document.querySelector('.btn-send:not(.is-stop)')?.disabled);
  await app.click('.btn-send');
  await app.waitFor(() => !!document.querySelector('.message-thinking'), 20000);
  await check([
    ['.message-thinking', 'animationName', 'thinking-pulse'],
    ['.message-thinking', 'animationDuration', '1.4s'],
    ['.thinking-dots span', 'animationName', 'thinking-dot'],
    ['.thinking-dots span', 'animationDuration', '1.2s'],
    ['.thinking-dots span:nth-child(2)', 'animationDelay', '0.2s'],
    ['.thinking-dots span:nth-child(3)', 'animationDelay', '0.4s'],
    ['.message-avatar.is-thinking .px:nth-child(5)', 'animationName', 'px-blink'],
    ['.message-avatar.is-thinking .px:nth-child(5)', 'animationDelay', '0.48s'],
    ['.conv-row.active .status-dot', 'backgroundColor', '#d0d0d0'],
    ['.conv-row.active .status-dot', 'animationName', 'blink'],
  ]);
  await app.click('.btn-send.is-stop');
  await app.waitFor(() => !document.querySelector('.message-thinking'), 20000);
});

test('the poke label pops above the avatar', async () => {
  await app.waitFor(() => !!document.querySelector('button.message-avatar'), 20000);
  // The label shows for 700 ms: click and read in one go.
  const r = await app.run(async () => {
    document.querySelector('button.message-avatar').click();
    for (let i = 0; i < 20 && !document.querySelector('.message-poke'); i++) await new Promise((res) => setTimeout(res, 10));
    const label = document.querySelector('.message-poke');
    return label && [getComputedStyle(label).animationName, getComputedStyle(label).animationDuration];
  });
  assert.deepEqual(r.ok, ['avatar-aie', '0.7s']);
});
