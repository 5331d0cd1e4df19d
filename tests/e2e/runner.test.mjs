// The runner itself: a call the page answers later than WebDriver lets one script run comes back
// through short scripts, run() keeps its answers and errors, and the app the runner drives
// renders on the CPU.
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { freshDataHome, launch } from './lib.mjs';

let app;
before(async () => {
  app = await launch({ env: { XDG_DATA_HOME: freshDataHome() }, watch: true });
});
after(async () => app?.close());

test('a call answered after the WebDriver script limit resolves', async () => {
  // WebDriver gives up on any one script after a second; run() itself waits 30 s.
  const limited = await fetch(`${process.env.WEBDRIVER_URL}/session/${app.id}/timeouts`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ script: 1000 }),
  });
  assert.ok(limited.ok);
  assert.deepEqual(await app.run(() => new Promise((r) => setTimeout(() => r('late'), 3000))), { ok: 'late' });
  assert.ok((await app.invoke('get_app_data_dir')).ok);
});

test('run() answers as before: values, rejections, synchronous throws, its own time-out', async () => {
  const cases = [
    ['a value', () => 7, { ok: 7 }],
    ['nothing', () => undefined, { ok: null }],
    ['a promised object', async () => ({ a: [1, 'b'] }), { ok: { a: [1, 'b'] } }],
    ['an error', async () => { throw new Error('non'); }, { error: 'non' }],
    ['a bare rejection', () => Promise.reject('brut'), { error: 'brut' }],
  ];
  for (const [what, fn, expected] of cases) assert.deepEqual(await app.run(fn), expected, what);
  assert.deepEqual(await app.run((a, b) => a + b, 2, 3), { ok: 5 });
  await assert.rejects(app.run(() => { throw new Error('tout de suite'); }));
  await app.scriptTimeout(500);
  await assert.rejects(app.run(() => new Promise((r) => setTimeout(r, 3000))), /timeout/);
  await app.scriptTimeout(30000);
});

test('the app renders on the CPU', () => {
  const env = readFileSync(`/proc/${readFileSync(app.pidFile, 'utf8').trim()}/environ`, 'utf8').split('\0');
  assert.ok(env.includes('WEBKIT_SKIA_ENABLE_CPU_RENDERING=1'));
});
