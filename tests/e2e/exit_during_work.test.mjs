// The app's end while work runs: SIGTERM during a folder scan, a streaming reply, a download and
// an embedding pass ends it with status 0 and leaves a store that opens; kill -9 with the chat
// and the embedding server running takes both servers with it.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { freshDataHome, installedDataHome, launch, pause, until } from './lib.mjs';
import { startHub } from './hub.mjs';
import { serversOf } from './servers.mjs';

const embedModel = 'nomic-embed-text-v1.5.Q4_K_M.gguf';
let hub;
after(async () => hub?.close());

function folderOfNotes(count, words = 40) {
  const dir = join(freshDataHome(), 'notes');
  mkdirSync(dir, { recursive: true });
  for (let i = 0; i < count; i++) writeFileSync(join(dir, `note-${i}.md`), `# Note ${i}\n\n${'jardin tomate arrosage '.repeat(words)}\n`);
  return dir;
}

// Starts a command from the page without waiting for its answer; events are kept in
// window.__seen by name.
async function startInPage(app, events, cmd, args) {
  return app.run(async (names, c, a) => {
    window.__seen = window.__seen ?? {};
    for (const n of names) {
      window.__seen[n] = [];
      await window.__QUOREL__.listen(n, (e) => window.__seen[n].push(e?.payload ?? e));
    }
    window.__QUOREL__.invoke(c, a).catch(() => {});
    return true;
  }, events, cmd, args);
}

const seen = (app, name) => app.run((n) => (window.__seen?.[n] ?? []).length, name).then((r) => r.ok ?? 0);

async function terminateAndCheck(app, data) {
  const pid = Number(readFileSync(app.pidFile, 'utf8'));
  process.kill(pid, 'SIGTERM');
  const status = await until('the exit status', () => existsSync(app.statusFile) && readFileSync(app.statusFile, 'utf8').trim());
  await app.close();
  assert.equal(status, '0');
  // The store opens after: the seeding tool writes a setting through the app's own store code.
  execFileSync(process.env.E2E_SEED, [data, 'setting', 'exit_check', '1']);
  assert.deepEqual(serversOf(data), []);
}

async function chatHome(script) {
  const installed = installedDataHome();
  const scriptFile = join(installed.home, 'script.json');
  writeFileSync(scriptFile, JSON.stringify(script));
  return { ...installed, env: { XDG_DATA_HOME: installed.home, LLAMA_FAKE_SCRIPT: scriptFile } };
}

const cases = [
  {
    name: 'a folder scan',
    async setup() {
      const home = freshDataHome();
      return { home, data: join(home, 'Quorel'), env: { XDG_DATA_HOME: home } };
    },
    async start(app) {
      await startInPage(app, [], 'add_source_root', { path: folderOfNotes(1500, 3000) });
      await until('a scan', async () => (await app.invoke('is_source_scan_busy')).ok === true);
    },
  },
  {
    name: 'a streaming reply',
    setup: () => chatHome([{ chunks: Array.from({ length: 40 }, (_, i) => `mot${i} `), stall_after: 2, stall_ms: 30000 }]),
    async start(app, home) {
      assert.ok((await app.invoke('runtime_start', { modelPath: home.modelFile })).ok);
      const conversation = (await app.invoke('create_conversation', { title: 't', modelPath: home.modelFile, projectId: null, ephemeral: false })).ok;
      await startInPage(app, ['chat:token'], 'chat_stream', { conversationId: conversation.id, messages: [{ role: 'user', content: 'bonjour' }] });
      await until('a token', async () => (await seen(app, 'chat:token')) > 0);
    },
  },
  {
    name: 'a download',
    async setup() {
      hub = hub ?? (await startHub({ size: 64 * 1024 * 1024, bytesPerSecond: 256 * 1024 }));
      const home = freshDataHome();
      return { home, data: join(home, 'Quorel'), env: { XDG_DATA_HOME: home, QUOREL_MODEL_HUB_URL: hub.url } };
    },
    async start(app) {
      const catalog = (await app.invoke('get_catalog')).ok;
      await startInPage(app, ['model:download'], 'download_model', { catalogId: catalog[0].id });
      await until('download progress', async () => (await seen(app, 'model:download')) > 1);
    },
  },
  {
    name: 'an embedding pass',
    async setup() {
      const installed = installedDataHome();
      writeFileSync(join(installed.data, 'models', embedModel), 'GGUF');
      return { ...installed, env: { XDG_DATA_HOME: installed.home, LLAMA_FAKE_EMBED_DELAY_MS: '1500' } };
    },
    async start(app, home) {
      await startInPage(app, ['sources:scan-done'], 'add_source_root', { path: folderOfNotes(40) });
      await until('the scan to end', async () => (await seen(app, 'sources:scan-done')) > 0);
      await until('the embedding server', () => serversOf(home.data).length > 0);
      await pause(500);  // its first batch is on its way
    },
  },
];

for (const c of cases) {
  test(`SIGTERM during ${c.name} ends the app with status 0 and a store that opens`, async () => {
    const home = await c.setup();
    const app = await launch({ env: home.env, watch: true });
    await app.scriptTimeout(120000);
    await c.start(app, home);
    await terminateAndCheck(app, home.data);
  });
}

test('kill -9 of the app takes its chat and embedding servers with it', async () => {
  const home = installedDataHome();
  writeFileSync(join(home.data, 'models', embedModel), 'GGUF');
  const app = await launch({ env: { XDG_DATA_HOME: home.home, LLAMA_FAKE_EMBED_DELAY_MS: '1500' }, watch: true });
  await app.scriptTimeout(120000);
  assert.ok((await app.invoke('runtime_start', { modelPath: home.modelFile })).ok);
  await startInPage(app, [], 'add_source_root', { path: folderOfNotes(40) });
  await until('both servers', () => serversOf(home.data).length === 2);

  process.kill(Number(readFileSync(app.pidFile, 'utf8')), 'SIGKILL');
  const killedAt = Date.now();
  // The kernel ends them as their parent dies; a few seconds of margin for a loaded machine.
  await until('the servers to go', () => serversOf(home.data).length === 0, 5000);
  console.log(`servers gone ${Date.now() - killedAt} ms after the kill`);
  await app.close();
});
