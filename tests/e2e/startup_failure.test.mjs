// Start-up failure: a data folder that cannot be created gives the one standard-error line,
// the blocking dialog (dismissed here by SIGTERM) and exit status 1. Without a display the
// app cannot be built at all and exits with status 101.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { binary, freshDataHome, until } from './lib.mjs';

function start(env) {
  const child = spawn(binary, [], { env: { ...process.env, ...env }, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  return { child, exited, stderr: () => stderr };
}

test('a file where the data folder should be fails start-up with status 1', async () => {
  const home = freshDataHome();
  writeFileSync(join(home, 'Quorel'), 'a file, not a folder');
  const app = start({ XDG_DATA_HOME: home });
  await until('the failure on standard error', () => app.stderr().includes('\n'), 15000);
  assert.equal(app.stderr(), 'Quorel démarrage: File exists\n');
  // The dialog blocks until dismissed; the process must still be there.
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(app.child.exitCode, null);
  app.child.kill('SIGTERM');
  assert.equal(await app.exited, 1);
});

test('without a display the app cannot be built: status 101', async () => {
  const app = start({ DISPLAY: '', WAYLAND_DISPLAY: '', XDG_DATA_HOME: freshDataHome() });
  assert.equal(await app.exited, 101);
  assert.match(app.stderr(), /error while building Quorel/);
});

test('SIGTERM ends a running app in order with status 0', async () => {
  const home = freshDataHome();
  const app = start({ XDG_DATA_HOME: home });
  // The store is opened from the main loop, after the signal handlers are in place: on a
  // loaded machine that can take well over a second.
  await until('the store', () => existsSync(join(home, 'Quorel', 'quorel.db')), 60000);
  assert.equal(app.child.exitCode, null);
  app.child.kill('SIGTERM');
  assert.equal(await app.exited, 0);
});
