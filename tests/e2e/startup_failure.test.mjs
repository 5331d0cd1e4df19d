// Start-up failure: a data folder that cannot be created gives the one standard-error line,
// the blocking dialog (dismissed here by SIGTERM) and exit status 1. Without a display the
// app cannot be built at all and exits with status 101.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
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

// A store whose key file is gone is told by that file's name and left as it is: no new key, no
// copy set aside. The key put back, the same store opens.
test('a store without its key file is left untouched until the key comes back', async () => {
  const home = freshDataHome();
  const folder = join(home, 'Quorel');
  const first = start({ XDG_DATA_HOME: home });
  await until('the store', () => existsSync(join(folder, 'quorel.db-shm')), 60000);
  first.child.kill('SIGTERM');
  assert.equal(await first.exited, 0);
  const keyFile = join(folder, '.db-key');
  const key = readFileSync(keyFile, 'utf8');
  const store = readFileSync(join(folder, 'quorel.db'));
  rmSync(keyFile);

  const keyless = start({ XDG_DATA_HOME: home });
  await until('the failure on standard error', () => keyless.stderr().includes('\n'), 30000);
  assert.equal(keyless.stderr(), `Quorel démarrage: fichier de clé absent: ${keyFile}\n`);
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(keyless.child.exitCode, null);  // the dialog is up
  keyless.child.kill('SIGTERM');
  assert.equal(await keyless.exited, 1);
  assert.equal(existsSync(keyFile), false);
  assert.deepEqual(readdirSync(folder).filter((n) => n.startsWith('quorel.db')).sort(), ['quorel.db']);
  assert.ok(readFileSync(join(folder, 'quorel.db')).equals(store));

  writeFileSync(keyFile, key, { mode: 0o600 });
  const back = start({ XDG_DATA_HOME: home });
  await until('the store opened', () => existsSync(join(folder, 'quorel.db-shm')), 60000);
  back.child.kill('SIGTERM');
  assert.equal(await back.exited, 0);
  assert.equal(back.stderr().includes('démarrage'), false);
  assert.equal(readdirSync(folder).some((n) => n.startsWith('quorel.db.broken')), false);
  assert.equal(readFileSync(keyFile, 'utf8'), key);
});
