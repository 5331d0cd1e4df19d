// A soak of the page bridge: two apps side by side, each with its own data folder and its own
// WebKitWebDriver, each run under gdb so that a death leaves its backtrace. In each window the
// page fuzzes the bridge from a script it runs by itself (the driver only glances at its counts):
// every command but those that destroy data, end the reply or leave the app, with hostile
// arguments; raw messages of the wrong shape; events pushed back from native; four pickers left
// open; web searches a loopback page holds for seconds and a costly PDF, answered long after
// their messages; all while a reply streams from the test double. At the end every call has its
// answer (the open pickers aside), the reply is stored whole, and neither app has died.
// QUOREL_SOAK_SECONDS sets the length of the fuzz (two minutes by default).
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { binary, installedDataHome, launch, offlineEnv, pause, until } from './lib.mjs';
import { pagesSharingOneStream } from './hostile_pdf.mjs';

const seconds = Number(process.env.QUOREL_SOAK_SECONDS || 120);
const underGdb = join(dirname(fileURLToPath(import.meta.url)), 'tools', 'under_gdb.sh');
// Few words, far apart: the page redraws the whole reply on each, and the fuzz shares its thread.
const CHUNK_MS = 500;
const chunks = Array.from({ length: Math.round((seconds * 1000 * 0.8) / CHUNK_MS) }, (_, i) => `mot${i} `);
const pickers = 4;

const cleanups = [];
after(async () => {
  for (const end of cleanups.reverse()) await end();
});

/** A search page that answers each request `holdMs` after it came. */
async function slowSearchPage(holdMs) {
  const page = createServer((req, res) => {
    setTimeout(() => res.writeHead(200, { 'content-type': 'text/html' }).end('<html><body></body></html>'), holdMs);
  });
  await new Promise((r) => page.listen(0, '127.0.0.1', r));
  cleanups.push(() => new Promise((r) => { page.closeAllConnections(); page.close(r); }));
  return `http://127.0.0.1:${page.address().port}`;
}

/** A WebKitWebDriver of this test's own, on a free port. */
async function ownDriver() {
  const port = await new Promise((resolve) => {
    const s = createServer().listen(0, '127.0.0.1', () => {
      const p = s.address().port;
      s.close(() => resolve(p));
    });
  });
  const child = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: { ...process.env, WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1' },
    stdio: 'ignore',
  });
  cleanups.push(async () => {
    child.kill();
    await pause(200);
  });
  const url = `http://127.0.0.1:${port}`;
  await until('the second driver', () => fetch(`${url}/status`).then((r) => r.ok, () => false), 20000);
  return url;
}

/** One app under gdb, its model's server started, a long reply streaming in its window. */
async function streamingApp(driver, searchUrl) {
  const seeded = installedDataHome();
  const script = join(seeded.home, 'script.json');
  writeFileSync(script, JSON.stringify([{ chunks, chunks_per_s: 1000 / CHUNK_MS }]));
  const pdf = join(seeded.home, 'pages.pdf');
  writeFileSync(pdf, pagesSharingOneStream());
  const gdbLog = join(seeded.home, 'gdb.log');
  const app = await launch({
    driver,
    program: underGdb,
    watch: true,
    env: {
      QUOREL_APP: binary, QUOREL_GDB_LOG: gdbLog, XDG_DATA_HOME: seeded.home, LANG: 'C.UTF-8',
      ...offlineEnv, QUOREL_WEB_SEARCH_URL: searchUrl, QUOREL_WEB_SEARCH_SITE_URL: searchUrl, LLAMA_FAKE_SCRIPT: script,
    },
  });
  cleanups.push(() => app.close());
  await app.scriptTimeout(120000);
  await app.waitFor(() => !!document.querySelector('.app-shell'), 60000);
  await app.waitFor(async () => (await window.__QUOREL__.invoke('runtime_status')).ready, 90000);
  await app.click('.sidebar-action', 'Nouvelle discussion');
  await app.waitFor(() => !!document.querySelector('.conv-row.active'), 30000);
  const conversation = (await app.run(() => document.querySelector('.conv-row.active').dataset.conversationId)).ok;
  await app.type('.composer-input', 'Raconte une longue histoire.');
  await app.waitFor(() => { const b = document.querySelector('.btn-send'); return !!b && !b.disabled; }, 30000);
  await app.key('.composer-input', 'Enter');
  await app.waitFor(() => !!document.querySelector('.message.is-streaming'), 30000);
  // What gdb wrote once the app has stopped on a signal, else null.
  const death = () => {
    const log = existsSync(gdbLog) ? readFileSync(gdbLog, 'utf8') : '';
    return /received signal SIG/.test(log) ? `the app died:\n${log}` : null;
  };
  // An app that failed without dying (hung, or lost by its driver) is stopped by SIGABRT, so
  // that gdb writes down where each of its threads stood.
  const stopWhereItIs = async () => {
    try {
      const gdb = readFileSync(app.pidFile, 'utf8').trim();
      process.kill(Number(execFileSync('pgrep', ['-P', gdb]).toString().split('\n')[0]), 'SIGABRT');
    } catch {
      return null;  // gone already
    }
    await until('the backtraces', () => death(), 60000).catch(() => null);
    return `the app was stopped where it stood:\n${readFileSync(gdbLog, 'utf8')}`;
  };
  return { stopWhereItIs, app, conversation, pdf, death, name: `app ${driver ? 2 : 1}` };
}

// Runs in the page: fuzzes the bridge for `seconds`, counting in window.__soak.
function startFuzz(seconds, pdf, pickers) {
  let seed = 52;
  const random = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  const pick = (xs) => xs[Math.floor(random() * xs.length)];
  const nest = (n) => (n === 0 ? [] : [nest(n - 1)]);
  const values = [undefined, null, 0, -1, 2.5, 1e308, true, false, '', 'nope', 'é\u0000\u2028\ud800',
    'x'.repeat(100000), '../../etc/passwd', [], [1, 'a', null], {}, { a: { b: [] } }, nest(300)];
  const keys = ['id', 'projectId', 'path', 'modelPath', 'conversationId', 'content', 'title', 'query', 'name',
    'limit', 'instructions', 'ephemeral', 'value', 'url', 'start', 'scope', 'rootId', 'range', 'pinned',
    'pathPrefix', 'offset', 'messages', 'key', 'folderName', 'end', 'catalogId', 'beforeMessageId'];
  // Every command but those that delete, reset, stop the reply, restart the engine, turn the
  // model to other work or open other programs.
  const commands = ['get_app_data_dir', 'read_attachment', 'ingest_image', 'read_image_data_url', 'get_boot',
    'get_settings', 'set_setting', 'host_recommendation', 'check_app_update', 'cancel_download',
    'cancel_source_scan', 'is_source_scan_busy', 'get_catalog', 'model_has_vision', 'download_model',
    'runtime_status', 'add_source_root', 'rescan_source_roots', 'rescan_source_root', 'attach_project_source_root',
    'search_sources', 'embedding_model_present', 'download_embedding_model', 'list_conversations',
    'create_conversation', 'rename_conversation', 'pin_conversation', 'set_conversation_model',
    'set_conversation_project', 'set_conversation_ephemeral', 'list_messages', 'add_user_message',
    'update_message_content', 'list_projects', 'create_project', 'update_project', 'list_project_memories',
    'add_project_memory', 'update_project_memory', 'project_memory_source_ready', 'list_local_models',
    'list_source_roots', 'list_project_source_roots', 'list_indexed_files', 'get_usage_stats', 'search_web',
    'no_such_command'];
  const hostileArgs = () => {
    if (random() < 0.1) return pick(values);
    const args = {};
    for (const k of keys) if (random() < 0.15) args[k] = pick(values);
    return args;
  };
  const bridge = window.__QUOREL__;
  const handler = window.webkit.messageHandlers.quorel;
  // Raw messages: each answered at once in its reply, an error but for the event pushed back.
  const raw = () => pick([
    ['not json', 'error'], ['{"kind":5}', 'error'], ['{"kind":"invoke","cmd":5}', 'error'],
    ['{"kind":"service","name":[1]}', 'error'], ['['.repeat(2000), 'error'],
    [JSON.stringify({ kind: 'service', name: 'shell.execute', args: {} }), 'error'],
    [JSON.stringify({ kind: 'service', name: 'clipboard.writeText', args: { text: 5 } }), 'error'],
    [JSON.stringify({ kind: 'service', name: 'automation.emit', args: { event: 'soak:echo', payload: hostileArgs() } }), 'ok'],
  ]);
  const state = (window.__soak = { started: 0, answered: 0, open: new Map(), failures: [], ended: false });
  let nextCall = 0;
  const track = (name, promise) => {
    const id = ++nextCall;
    state.started++;
    state.open.set(id, name);
    const settle = () => {
      if (!state.open.delete(id)) state.failures.push(`${name}: answered twice`);
      else state.answered++;
    };
    promise.then(settle, settle);
    return promise;
  };
  const one = () => {
    const r = random();
    if (r < 0.6) return track(pick(commands), bridge.invoke(pick(commands), hostileArgs()));
    if (r < 0.7) {
      const [text, expected] = raw();
      return track('raw', handler.postMessage(text).then((reply) => {
        if (!Object.prototype.hasOwnProperty.call(JSON.parse(reply), expected)) throw new Error(`${text.slice(0, 40)}: ${reply}`);
      }).catch((e) => state.failures.push(`raw: ${e}`)));
    }
    if (r < 0.8) return track('dialog.open', bridge.dialog.open({ directory: pick(['yes', 1, []]), filters: pick([5, [{}]]) }));
    if (r < 0.9) return track('clipboard.writeText', bridge.clipboard.writeText(pick(values)));
    return track('service', pick([bridge.app.getVersion, bridge.window.isMaximized, bridge.window.isFullscreen])());
  };
  const end = Date.now() + seconds * 1000;
  for (let i = 0; i < pickers; i++) bridge.dialog.open({ title: `soak ${i}`, multiple: i % 2 === 0 });
  (async () => {
    let lastSearch = 0;
    let lastPdf = 0;
    while (Date.now() < end) {
      const now = Date.now();
      if (now - lastSearch > 2000) {
        lastSearch = now;
        track('search_web (held)', bridge.invoke('search_web', { query: `soak ${now}` }));
      }
      if (now - lastPdf > 20000) {
        lastPdf = now;
        track('read_attachment (long)', bridge.invoke('read_attachment', { path: pdf }));
      }
      const burst = Array.from({ length: 8 }, one);
      await Promise.race([Promise.allSettled(burst), new Promise((r) => setTimeout(r, 1000))]);
      await new Promise((r) => setTimeout(r, 20));
    }
    state.ended = true;
  })();
}

const counts = () => ({ started: window.__soak.started, answered: window.__soak.answered, ended: window.__soak.ended,
  open: [...window.__soak.open.values()], failures: window.__soak.failures.slice(0, 20) });

// Whatever fails, the backtrace of a death goes with the failure.
async function soak(one) {
  try {
    return await fuzzAndCheck(one);
  } catch (e) {
    const d = one.death() ?? (await one.stopWhereItIs());
    throw d ? new Error(`${e.message}\n${d}`) : e;
  }
}

async function fuzzAndCheck(one) {
  const { app, conversation, pdf, death, name } = one;
  const alive = async (what) => {
    const d = death();
    assert.equal(d, null, `the app died ${what}:\n${d}`);
  };
  await app.run(startFuzz, seconds, pdf, pickers);
  // The driver glances at the counts now and then and sends nothing else meanwhile.
  for (;;) {
    await pause(3000);
    await alive('during the fuzz');
    const c = (await app.run(counts)).ok;
    console.log(`${name}: ${c.started} calls, ${c.answered} answered`);
    if (c.ended) break;
  }
  // The late answers come; the pickers stay open.
  let last;
  await until('every answer but the open pickers', async () => {
    await alive('while the last answers came');
    last = (await app.run(counts)).ok;
    return last.open.length === 0;
  }, 180000).catch(() => {});
  assert.deepEqual(last.failures, []);
  assert.deepEqual(last.open, [], `${last.started} calls, ${last.answered} answered`);
  assert.ok(last.started > seconds, `only ${last.started} calls`);
  await app.waitFor(() => !document.querySelector('.message.is-streaming'), 120000);
  const messages = (await app.invoke('list_messages', { conversationId: conversation })).ok;
  assert.equal(messages.at(-1).content, chunks.join(''), 'the reply is stored whole');
  // A few seconds more: the deaths seen came seconds after a burst ended.
  await pause(10000);
  await alive('after the fuzz');
  assert.ok((await app.invoke('get_app_data_dir')).ok);
  return last.started;
}

test('two apps fuzzing their bridges while a reply streams answer every call and never die', async () => {
  const search = await slowSearchPage(12000);
  const second = await ownDriver();
  const apps = [await streamingApp(undefined, search), await streamingApp(second, search)];
  const calls = await Promise.all(apps.map(soak));
  console.log(`calls per app: ${calls.join(', ')} in ${seconds} s`);
});
