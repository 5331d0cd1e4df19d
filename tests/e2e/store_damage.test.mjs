// A store that no longer opens: the app sets it aside, starts empty, and the window tells where
// the old store was kept, in a notice that stays until it is closed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { closeSync, existsSync, openSync, readSync, rmSync, writeSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { freshDataHome, launch, pause } from './lib.mjs';

const shots = process.env.E2E_SHOTS || tmpdir();

function flipByte(file, offset) {
  const fd = openSync(file, 'r+');
  const byte = Buffer.alloc(1);
  readSync(fd, byte, 0, 1, offset);
  byte[0] ^= 0x5a;
  writeSync(fd, byte, 0, 1, offset);
  closeSync(fd);
}

test('an unreadable store is set aside and the window says where', async () => {
  const home = freshDataHome();
  const env = { XDG_DATA_HOME: home, LANG: 'C.UTF-8', LANGUAGE: 'en' };
  const folder = join(home, 'Quorel');
  let app = await launch({ env });
  // The page is ready before the start-up hook has opened the store: the welcome screen follows it.
  await app.waitFor(() => !!document.querySelector('.welcome'), 30000);
  assert.ok(existsSync(join(folder, 'quorel.db')));
  await app.close();
  // The app's log may still hold the first page: it goes, as a crash of the disk would take it.
  rmSync(join(folder, 'quorel.db-wal'), { force: true });
  rmSync(join(folder, 'quorel.db-shm'), { force: true });
  flipByte(join(folder, 'quorel.db'), 100);

  app = await launch({ env });
  try {
    await app.waitFor(() => !!document.querySelector('.toast-notice'), 30000);
    const text = await app.text('.toast-notice .toast-message');
    assert.equal(
      text,
      `The local database could not be read: it was set aside as ${join(folder, 'quorel.db.broken')} and Quorel starts with an empty database.`,
    );
    await app.screenshot(join(shots, 'store-set-aside.png'));
    // Still there long after an ordinary toast would have gone.
    await pause(6000);
    assert.equal((await app.run(() => document.querySelectorAll('.toast-notice').length)).ok, 1);
    await app.click('.toast-notice .toast-close');
    await app.waitFor(() => !document.querySelector('.toast-notice'));
  } finally {
    await app.close();
  }
});
