// One app per data folder: a second start on the folder of a running app, while that app
// streams a reply and downloads a model, ends at once with status 0; the first keeps its
// server, its download's partial file and its ephemeral conversation, and finishes both.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { binary, installedDataHome, launch, until } from './lib.mjs';
import { startHub } from './hub.mjs';
import { serversOf } from './servers.mjs';

let hub;
after(async () => hub?.close());

// Starts a command from the page; its answer lands in window.__answers[key].
function startInPage(app, key, cmd, args) {
  return app.run((k, c, a) => {
    window.__answers = window.__answers ?? {};
    window.__QUOREL__.invoke(c, a).then((ok) => { window.__answers[k] = { ok }; }, (error) => { window.__answers[k] = { error: String(error) }; });
    return true;
  }, key, cmd, args);
}

const answer = (app, key) => app.run((k) => window.__answers?.[k] ?? null, key).then((r) => r.ok);

// Starts the program as a launcher would, on the data folder of `home`; its exit status.
function secondStart(home) {
  return new Promise((resolve, reject) => {
    const child = spawn(binary, [], { env: { ...process.env, XDG_DATA_HOME: home, WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1' }, stdio: 'ignore' });
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error('the second start did not end'));
    }, 30000);
    child.on('error', reject);
    child.on('exit', (code, signal) => {
      clearTimeout(timer);
      resolve(signal ?? code);
    });
  });
}

test('a second start on the same data folder leaves the running app and its work alone', async () => {
  // Every body a hub serves starts as a model file does.
  const body = Buffer.alloc(6 * 1024 * 1024, 7);
  body.write('GGUF', 0);
  const home = installedDataHome();
  const bodyFile = join(home.home, 'hub-body.gguf');
  writeFileSync(bodyFile, body);
  hub = await startHub({ modelFile: bodyFile, bytesPerSecond: 1024 * 1024 });
  const script = join(home.home, 'script.json');
  const chunks = Array.from({ length: 30 }, (_, i) => `mot${i} `);
  writeFileSync(script, JSON.stringify([{ chunks, stall_after: 3, stall_ms: 8000 }]));
  const app = await launch({ env: { XDG_DATA_HOME: home.home, LLAMA_FAKE_SCRIPT: script, QUOREL_MODEL_HUB_URL: hub.url } });
  await app.scriptTimeout(120000);
  try {
    assert.ok((await app.invoke('runtime_start', { modelPath: home.modelFile })).ok);
    const [server] = serversOf(home.data);
    assert.ok(server);
    const kept = (await app.invoke('create_conversation', { title: 'éphémère', modelPath: null, projectId: null, ephemeral: true })).ok;
    const conversation = (await app.invoke('create_conversation', { title: 't', modelPath: home.modelFile, projectId: null, ephemeral: false })).ok;
    const catalog = (await app.invoke('get_catalog')).ok;
    await startInPage(app, 'download', 'download_model', { catalogId: catalog[0].id });
    await startInPage(app, 'chat', 'chat_stream', { conversationId: conversation.id, messages: [{ role: 'user', content: 'bonjour' }] });
    const models = join(home.data, 'models');
    await until('the partial file', () => readdirSync(models).some((n) => n.endsWith('.partial')));

    assert.equal(await secondStart(home.home), 0);

    assert.deepEqual(serversOf(home.data), [server]);
    assert.ok(readdirSync(models).some((n) => n.endsWith('.partial')), 'the running download keeps its partial file');
    const listed = (await app.invoke('list_conversations')).ok.map((c) => c.id);
    assert.ok(listed.includes(kept.id), 'the ephemeral conversation is still there');
    const chat = await until('the reply', () => answer(app, 'chat'), 60000);
    assert.deepEqual(chat.error, undefined);
    const messages = (await app.invoke('list_messages', { conversationId: conversation.id })).ok;
    assert.equal(messages.at(-1).content, chunks.join(''));
    const download = await until('the download', () => answer(app, 'download'), 60000);
    assert.deepEqual(download.error, undefined);
    assert.equal(readFileSync(download.ok.path).length, body.length);
  } finally {
    await app.close();
  }
});
