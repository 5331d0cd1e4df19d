// A document that holds its reader for a minute: the window answers meanwhile, SIGTERM still
// ends the app within its exit bounds, and kill -9 of the app takes the reader's helper process
// with it. The PDF is small and valid: its pages all draw one large compressed stream.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { freshDataHome, launch, until } from './lib.mjs';
import { pagesSharingOneStream } from './hostile_pdf.mjs';

// The attachment helpers of the app started with this data folder: the app's own program run
// with a hidden argument (`exe` to ps), told apart from other runs' by the environment.
function helpersOf(home) {
  const out = [];
  for (const pid of readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
    try {
      if (!/^[RSDT]/.test(readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1] ?? '')) continue;
      const argv = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0');
      if (!argv.some((a) => a === '--quorel-pdf-text' || a === '--quorel-vision-jpeg')) continue;
      if (readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(`XDG_DATA_HOME=${home}`)) out.push(Number(pid));
    } catch {
      // gone meanwhile, or another user's
    }
  }
  return out;
}

// CPU seconds a process has used (user and system, at 100 ticks a second).
function cpuSeconds(pid) {
  try {
    const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
    return (Number(fields[11]) + Number(fields[12])) / 100;
  } catch {
    return 0;
  }
}

// Launches the app and starts reading the hostile PDF from the page, without awaiting it; resolves
// once the helper process is at work on it (it has its input and spends CPU on the parse). The app's session ends with the test `t`.
async function readingHostilePdf(t, { watch = false } = {}) {
  const home = freshDataHome();
  const pdf = join(home, 'pages.pdf');
  writeFileSync(pdf, pagesSharingOneStream());
  const app = await launch({ env: { XDG_DATA_HOME: home }, watch });
  t.after(() => app.close());
  await app.run((p) => {
    window.__read = 'pending';
    window.__QUOREL__.invoke('read_attachment', { path: p }).then(() => (window.__read = 'read'), (e) => (window.__read = String(e)));
    return true;
  }, pdf);
  await until('the PDF helper at work', () => helpersOf(home).some((pid) => cpuSeconds(pid) >= 0.5), 30000);
  return { app, home };
}

// How long `runtime_status` takes to answer, measured in the page.
async function statusTimes(app, count) {
  const times = [];
  for (let i = 0; i < count; i++) {
    const r = await app.run(async () => {
      const t = performance.now();
      await window.__QUOREL__.invoke('runtime_status', {});
      return performance.now() - t;
    });
    assert.ok(r.ok !== undefined, JSON.stringify(r));
    times.push(r.ok);
  }
  return times;
}

test('the window answers at once while a hostile PDF is read', async (t) => {
  const { app, home } = await readingHostilePdf(t);
  const during = await statusTimes(app, 8);
  assert.ok(helpersOf(home).length > 0, 'the read ended before the window was asked');
  assert.equal((await app.run(() => window.__read)).ok, 'pending');
  // The read holds its helper for a minute; a busy machine may delay a call or two.
  const sorted = [...during].sort((a, b) => a - b);
  console.log(`runtime_status during the read: ${during.map((t) => t.toFixed(1)).join(', ')} ms`);
  assert.ok(sorted[sorted.length >> 1] < 100 && sorted.at(-1) < 1000, `runtime_status took ${during.join(', ')} ms`);
  // However the driver ends the app, its helper goes with it.
  await app.close();
  await until('the helper to end with the app', () => helpersOf(home).length === 0, 15000);
});

test('SIGTERM during a hostile PDF read ends the app within the exit bounds', async (t) => {
  const { app, home } = await readingHostilePdf(t, { watch: true });
  const termAt = Date.now();
  process.kill(Number(readFileSync(app.pidFile, 'utf8')), 'SIGTERM');
  const status = await until('the exit status', () => existsSync(app.statusFile) && readFileSync(app.statusFile, 'utf8').trim(), 60000);
  const took = Date.now() - termAt;
  console.log(`exit ${took} ms after SIGTERM`);
  await app.close();
  assert.equal(status, '0');
  // The exit gives running work 3 s, then 7 s once the servers are stopped; the helper is killed
  // at its start.
  assert.ok(took < 10000, `exit took ${took} ms`);
  assert.deepEqual(helpersOf(home), []);
});

test('kill -9 of the app during a hostile PDF read takes the helper with it', async (t) => {
  const { app, home } = await readingHostilePdf(t, { watch: true });
  process.kill(Number(readFileSync(app.pidFile, 'utf8')), 'SIGKILL');
  const killedAt = Date.now();
  // The kernel ends it as its parent dies; a few seconds of margin for a loaded machine.
  await until('the helper to go', () => helpersOf(home).length === 0, 5000);
  console.log(`helper gone ${Date.now() - killedAt} ms after the kill`);
  await app.close();
});
