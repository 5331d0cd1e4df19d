// Bad messages from the page against the real app: each is answered with an error, and the app
// stays up to answer the next call.
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { launch, freshDataHome } from './lib.mjs';

let app;
const dataHome = freshDataHome();

before(async () => {
  app = await launch({ env: { XDG_DATA_HOME: dataHome } });
});
after(async () => app?.close());

const filtersText = 'invalid args `filters` for service `dialog.open`: expected a sequence of {name: string, extensions: [string]}';

// Through the page's own bridge: the promise rejects with the argument's error.
const serviceCases = [
  [{ directory: 1 }, 'invalid args `directory` for service `dialog.open`: expected a boolean'],
  [{ multiple: 'yes' }, 'invalid args `multiple` for service `dialog.open`: expected a boolean'],
  [{ filters: [5] }, filtersText],
  [{ filters: [{ name: 5 }] }, filtersText],
];

// Straight to the script-message handler, as a page script could send them.
const deep = (n) => '['.repeat(n) + ']'.repeat(n);
const rawCases = [
  ['{"kind":5}', 'message invalide'],
  ['{"kind":"invoke","cmd":5}', 'message invalide'],
  ['{"kind":"service","name":[1]}', 'message invalide'],
  ['not json', 'message invalide'],
  ['{"kind":"service","name":"clipboard.writeText","args":{"text":5}}',
    'invalid args `text` for service `clipboard.writeText`: expected a string'],
  [`{"kind":"invoke","cmd":"get_app_data_dir","args":{"a":${deep(70000)}}}`, 'message invalide'],
  [`{"kind":"invoke","cmd":"get_app_data_dir","args":{"a":${'{"b":'.repeat(70000)}1${'}'.repeat(70000)}}}`, 'message invalide'],
];

async function stillUp() {
  assert.deepEqual(await app.invoke('get_app_data_dir', {}), { ok: join(dataHome, 'Quorel') });
}

test('dialog.open with mistyped options answers the option error', async () => {
  for (const [options, error] of serviceCases) {
    const r = await app.run((o) => window.__QUOREL__.dialog.open(o), options);
    assert.deepEqual(r, { error }, JSON.stringify(options));
    await stillUp();
  }
});

test('raw messages of the wrong shape answer an error reply', async () => {
  for (const [text, error] of rawCases) {
    const r = await app.run((t) => window.webkit.messageHandlers.quorel.postMessage(t).then(JSON.parse), text);
    assert.deepEqual(r, { ok: { error } }, text.slice(0, 60));
    await stillUp();
  }
});

test('a message that is not a text answers an error reply', async () => {
  for (const value of [5, null, { kind: 'invoke', cmd: 'get_app_data_dir' }]) {
    const r = await app.run((v) => window.webkit.messageHandlers.quorel.postMessage(v).then(JSON.parse), value);
    assert.deepEqual(r, { ok: { error: 'message invalide' } }, JSON.stringify(value));
  }
  await stillUp();
});
