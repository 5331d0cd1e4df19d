// The window under a real window manager (openbox, started on the test's own display when none
// runs there): the manager adds no title bar to the page's own; GTK's edges resize the window
// under a real pointer drag; the page's drag strip moves it and its maximise button fills the
// screen. The pointer is driven through XTEST (xdotool), as a person's mouse would be.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { freshDataHome, launch, pause, until } from './lib.mjs';

let app;
let wm = null;

const run = (program, ...args) => execFileSync(program, args, { encoding: 'utf8' }).trim();
const managerRuns = () => {
  try {
    return /window id # 0x/.test(run('xprop', '-root', '_NET_SUPPORTING_WM_CHECK'));
  } catch {
    return false;
  }
};
before(async () => {
  if (!managerRuns()) {
    wm = spawn('openbox', ['--sm-disable'], { stdio: 'ignore' });
    await until('the window manager', managerRuns, 20000);
  }
  app = await launch({ env: { XDG_DATA_HOME: freshDataHome(), LANG: 'C.UTF-8', LANGUAGE: 'en' } });
  await app.waitFor(() => !!document.querySelector('.welcome'), 20000);
});
after(async () => {
  await app?.close();
  wm?.kill();
});

// The app's top-level window and its place on the screen; `shadow`: the room GTK draws its
// shadow in around the visible window, where a compositor runs (left, right, top, bottom).
function appWindow() {
  const id = run('xdotool', 'search', '--onlyvisible', '--name', '^Quorel$').split('\n')[0];
  const shell = Object.fromEntries(run('xdotool', 'getwindowgeometry', '--shell', id).split('\n').map((l) => l.split('=')));
  const extents = run('xprop', '-id', id, '_GTK_FRAME_EXTENTS').split('=')[1];
  const shadow = extents ? extents.split(',').map(Number) : [0, 0, 0, 0];
  return { id, x: +shell.X, y: +shell.Y, width: +shell.WIDTH, height: +shell.HEIGHT, shadow };
}
const pageSize = async () => (await app.run(() => [window.innerWidth, window.innerHeight])).ok;

// Presses the first button at (x, y) of the screen, moves by (dx, dy) in steps, releases.
async function drag(x, y, dx, dy) {
  run('xdotool', 'mousemove', String(x), String(y));
  await pause(150);
  run('xdotool', 'mousedown', '1');
  for (let i = 1; i <= 8; i++) {
    await pause(40);
    run('xdotool', 'mousemove', String(Math.round(x + (dx * i) / 8)), String(Math.round(y + (dy * i) / 8)));
  }
  await pause(150);
  run('xdotool', 'mouseup', '1');
}

test('the window manager draws no title bar of its own', async () => {
  await until('the frame extents', () => /= \d/.test(run('xprop', '-id', appWindow().id, '_NET_FRAME_EXTENTS')), 10000);
  const extents = run('xprop', '-id', appWindow().id, '_NET_FRAME_EXTENTS').split('=')[1].split(',').map(Number);
  assert.deepEqual(extents, [0, 0, 0, 0], 'left, right, top, bottom frame of the manager');
  const r = await app.run(() => ({
    controls: document.querySelectorAll('.window-control').length,
    strip: !!document.querySelector('.window-drag-strip'),
  }));
  assert.deepEqual(r.ok, { controls: 3, strip: true });
});

for (const edge of ['right', 'bottom']) {
  test(`a pointer drag on the ${edge} edge resizes the window`, async () => {
    const w = appWindow();
    const [width, height] = await pageSize();
    const right = edge === 'right';
    // Halfway along the edge: two pixels inside GTK's border, or three out into its shadow.
    const [, r, , b] = w.shadow;
    const inward = r + b > 0 ? -3 : 2;
    const [x, y] = right
      ? [w.x + w.width - r - inward, w.y + Math.round(w.height / 2)]
      : [w.x + Math.round(w.width / 2), w.y + w.height - b - inward];
    await drag(x, y, right ? 160 : 0, right ? 0 : 120);
    await until(`the window to grow from ${width} x ${height}`, async () => {
      const [nw, nh] = await pageSize();
      return right ? nw >= width + 100 : nh >= height + 80;
    }, 10000);
    const [nw, nh] = await pageSize();
    assert.equal(right ? nh : nw, right ? height : width, 'the other side keeps its length');
  });
}

test('the drag strip moves the window and the maximise button fills the screen', async () => {
  const before = appWindow();
  await drag(before.x + 300, before.y + 18, 90, 60);
  await until('the window to move', () => {
    const now = appWindow();
    return now.x >= before.x + 60 && now.y >= before.y + 40;
  }, 10000);
  await app.run(() => document.querySelectorAll('.window-control')[1].click());
  await app.waitFor(() => window.__QUOREL__.window.isMaximized(), 10000);
  const screen = run('xdotool', 'getdisplaygeometry').split(' ').map(Number);
  await until('the page to fill the screen', async () => (await pageSize())[0] === screen[0], 10000);
  await app.run(() => document.querySelectorAll('.window-control')[1].click());
  await app.waitFor(async () => !(await window.__QUOREL__.window.isMaximized()), 10000);
});
