// A store that no longer opens: the app sets it aside, starts empty, and the window tells where
// the old store was kept, in a notice that stays until it is closed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { closeSync, existsSync, openSync, readSync, rmSync, statSync, writeFileSync, writeSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { freshDataHome, launch, pause, seedSetting, seedThread } from './lib.mjs';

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

// A damaged page in the middle of a store that still opens: the first command that reads it
// tells it as the background check does, in one notice naming the file, and the window never
// shows SQLite's own words.
for (const [lang, sentence, notice] of [
  ['fr', 'La base locale est endommagée : ces données n’ont pas pu être lues.', (f) => `La base locale est endommagée (${f}) : des données peuvent manquer. Gardez une copie de ce fichier.`],
  ['en', 'The local database is damaged: this data could not be read.', (f) => `The local database is damaged (${f}): some data may be missing. Keep a copy of this file.`],
]) {
  test(`a damaged page met by a command is told once, in ${lang}, never in SQLite's words`, async () => {
    const home = freshDataHome();
    const folder = join(home, 'Quorel');
    const reply = join(home, 'reply.md');
    writeFileSync(reply, 'réponse '.repeat(250));
    seedThread(folder, 'Longue', 300, reply);
    seedSetting(folder, 'ui_lang', lang);
    const file = join(folder, 'quorel.db');
    // 64 bytes in each of a few pages in the middle, where messages and their index alternate.
    const middle = Math.floor(statSync(file).size / 4096 / 2);
    const fd = openSync(file, 'r+');
    for (let page = middle; page < middle + 8; page++) writeSync(fd, Buffer.alloc(64, 0x5a), 0, 64, page * 4096 + 1000);
    closeSync(fd);

    const app = await launch({ env: { XDG_DATA_HOME: home } });
    try {
      await app.waitFor(() => !!document.querySelector('.toast-notice'), 30000);
      // The thread's end is read first; the damaged page is met reading the earlier messages.
      await app.waitFor(() => !!document.querySelector('.toast-error'), 30000);
      assert.equal(await app.text('.toast-error .toast-message'), sentence);
      assert.equal(await app.text('.toast-notice .toast-message'), notice(file));
      const listed = await app.invoke('list_conversations');
      await app.invoke('list_messages', { conversationId: listed.ok[0].id });
      await pause(1000);
      assert.equal((await app.run(() => document.querySelectorAll('.toast-notice').length)).ok, 1);
      assert.equal((await app.run(() => document.body.textContent.includes('malformed'))).ok, false);
      await app.screenshot(join(shots, `store-damaged-page-${lang}.png`));
    } finally {
      await app.close();
    }
  });
}
