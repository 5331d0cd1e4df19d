// The real app in its window: the bridge answers commands, events pushed by native code reach
// the page, the security policy blocks inline scripts, and unknown commands are refused.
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

test('get_app_data_dir answers the data folder', async () => {
  const r = await app.invoke('get_app_data_dir', {});
  assert.deepEqual(r, { ok: join(dataHome, 'Quorel') });
});

test('the page boots to its first screen and carries no test probe', async () => {
  await app.waitFor(() => !!document.querySelector('.welcome'));
  assert.deepEqual(await app.run(() => document.querySelector('#data-dir')), { ok: null });
});

test('an event pushed by native code reaches a listener', async () => {
  const r = await app.run(async () => {
    const got = new Promise((resolve) => window.__QUOREL__.listen('test:ping', resolve));
    await window.__QUOREL__.invoke.call(null, 'get_app_data_dir', {});
    await window.webkit.messageHandlers.quorel.postMessage(
      JSON.stringify({ kind: 'service', name: 'automation.emit', args: { event: 'test:ping', payload: { n: 1, s: 'é' } } }));
    return got;
  });
  assert.deepEqual(r, { ok: { n: 1, s: 'é' } });
});

test('the content security policy blocks an inline script', async () => {
  const r = await app.run(() => new Promise((resolve) => {
    window.__inlineRan = false;
    document.addEventListener('securitypolicyviolation', (e) => resolve({ blocked: e.violatedDirective, ran: window.__inlineRan }), { once: true });
    const s = document.createElement('script');
    s.textContent = 'window.__inlineRan = true;';
    document.body.appendChild(s);
    setTimeout(() => resolve({ blocked: null, ran: window.__inlineRan }), 2000);
  }));
  assert.equal(r.ok.ran, false);
  assert.match(r.ok.blocked, /^script-src/);
});

test('unknown commands and bad arguments are rejected with a text', async () => {
  assert.deepEqual(await app.invoke('no_such_command', {}), { error: 'Command no_such_command not found' });
  assert.deepEqual(await app.invoke('Get_App_Data_Dir', {}), { error: 'Command Get_App_Data_Dir not found' });
});

test('shell services outside the grants are refused', async () => {
  const r = await app.run(() => window.webkit.messageHandlers.quorel.postMessage(
    JSON.stringify({ kind: 'service', name: 'shell.execute', args: {} })).then(JSON.parse));
  assert.deepEqual(r, { ok: { error: 'service not allowed: shell.execute' } });
});

test('the version comes from the build configuration', async () => {
  assert.deepEqual(await app.run(() => window.__QUOREL__.app.getVersion()), { ok: '0.2.2' });
});

test('navigation away from the app origin is refused', async () => {
  await app.run(() => { window.location.href = 'https://example.invalid/'; });
  await new Promise((r) => setTimeout(r, 500));
  const r = await app.run(() => window.location.href);
  assert.match(r.ok, /^quorel:\/\/localhost\//);
});

test('assets carry the security policy; a path outside the table is 404', async () => {
  const r = await app.run(async () => {
    const page = await fetch('/index.html');
    const missing = await fetch('/assets/missing.js');
    return { status: page.status, type: page.headers.get('content-type'), csp: page.headers.get('content-security-policy'),
             missing: missing.status };
  });
  assert.equal(r.ok.status, 200);
  assert.match(r.ok.type, /^text\/html/);
  assert.match(r.ok.csp, /^default-src 'self'; connect-src /);
  assert.match(r.ok.csp, /; script-src 'self'$/);
  assert.equal(r.ok.missing, 404);
});
