// The app ends with its automation session: WebKitWebDriver kills only the process it started,
// so an app started behind a wrapper (here a shell that waits for it) must end by itself. On one
// data folder, 20 sessions in a row are started and ended; after each, the app is gone within a
// second, and the next start finds the folder free.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { freshDataHome, launch, pause } from './lib.mjs';

/** Whether the process still runs (a zombie counts as ended). */
function running(pid) {
  try {
    return !/^\d+ \(.*\) Z /.test(readFileSync(`/proc/${pid}/stat`, 'utf8'));
  } catch {
    return false;
  }
}

test('20 sessions on one data folder: each app ends within a second of its session', async () => {
  const home = freshDataHome();
  const late = [];
  for (let i = 0; i < 20; i++) {
    const app = await launch({ env: { XDG_DATA_HOME: home, LANG: 'C.UTF-8', LANGUAGE: 'en' }, watch: true });
    await app.waitFor(() => !!document.querySelector('.welcome'), 30000);
    // Only this run's own app: the pid its wrapper wrote down.
    const pid = Number(readFileSync(app.pidFile, 'utf8'));
    await app.close();
    const ended = Date.now();
    while (running(pid) && Date.now() - ended < 10000) await pause(20);
    const ms = Date.now() - ended;
    if (running(pid)) {
      late.push(`run ${i + 1}: still running 10 s after its session`);
      process.kill(pid, 'SIGKILL');
      await pause(500);
    } else if (ms > 1000) late.push(`run ${i + 1}: ended ${ms} ms after its session`);
  }
  assert.deepEqual(late, []);
});
