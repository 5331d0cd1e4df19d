// Many long commands pending at once, answered from their task threads in every order: each
// answer reaches the page and the app stays up. A loopback search page holds the web searches for
// seconds, then answers them all at once in a shuffled order, so that many task threads finish
// together while the main loop hands their answers to the page.
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { launch, freshDataHome } from './lib.mjs';

let app;
let page;

before(async () => {
  let held = [];
  page = createServer((req, res) => {
    held.push(res);
    if (held.length === 1) {
      setTimeout(() => {
        const batch = held.sort(() => Math.random() - 0.5);
        held = [];
        for (const r of batch) r.writeHead(200, { 'content-type': 'text/html' }).end('<html><body></body></html>');
      }, 2000);
    }
  });
  await new Promise((r) => page.listen(0, '127.0.0.1', r));
  const base = `http://127.0.0.1:${page.address().port}`;
  app = await launch({ env: { XDG_DATA_HOME: freshDataHome(), QUOREL_WEB_SEARCH_URL: base, QUOREL_WEB_SEARCH_SITE_URL: base } });
  await app.scriptTimeout(120000);
});
after(async () => {
  await app?.close();
  page?.close();
});

test('answers held for seconds and completed in any order all reach the page', async () => {
  for (let round = 0; round < 6; round++) {
    const r = await app.run(async (n) => {
      const calls = Array.from({ length: n }, (_, i) =>
        window.__QUOREL__.invoke('search_web', { query: `q${i}` }).then(() => 'ok', (e) => `error: ${e}`));
      return Promise.all(calls);
    }, 64);
    assert.ok(r.ok, JSON.stringify(r));
    assert.equal(r.ok.length, 64);
    assert.deepEqual([...new Set(r.ok)], ['ok'], `round ${round}: ${r.ok.find((x) => x !== 'ok')}`);
  }
  const alive = await app.invoke('get_app_data_dir', {});
  assert.ok(alive.ok, JSON.stringify(alive));
});
