// Answers given a minute after their message, long after WebKit has dropped the JavaScript
// context it made for that message (after ten idle seconds): each reaches the page and the app
// stays up through rounds of such answers followed by short calls. Each read of the hostile PDF
// holds its answer for the helper's one-minute limit.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { freshDataHome, launch } from './lib.mjs';
import { pagesSharingOneStream } from './hostile_pdf.mjs';

test('answers given a minute after their message keep the app up', async (t) => {
  const home = freshDataHome();
  const pdf = join(home, 'pages.pdf');
  writeFileSync(pdf, pagesSharingOneStream());
  const app = await launch({ env: { XDG_DATA_HOME: home }, watch: true });
  t.after(() => app.close());
  await app.scriptTimeout(120000);
  const ended = () => existsSync(app.statusFile) && `the app ended with status ${readFileSync(app.statusFile, 'utf8').trim()}`;
  for (let round = 0; round < 3; round++) {
    const read = await app.run((p) => window.__QUOREL__.invoke('read_attachment', { path: p }).then(() => 'read', (e) => String(e)), pdf);
    assert.deepEqual(read, { ok: 'PDF illisible ou corrompu' }, ended() || `round ${round}`);
    for (let i = 0; i < 5; i++) assert.ok((await app.invoke('runtime_status')).ok, ended() || `round ${round}`);
  }
  assert.ok(!ended(), ended());
});
