// A small WebDriver client for the real app: launches quorel --automation through
// WebKitWebDriver, runs scripts in the page, reads elements and takes screenshots.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';

const base = process.env.WEBDRIVER_URL;
export const binary = process.env.QUOREL_BIN;

async function request(method, path, body, driver = base) {
  const res = await fetch(driver + path, {
    method,
    headers: { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const json = await res.json();
  if (!res.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
  return json.value;
}

export function freshDataHome() {
  return mkdtempSync(join(tmpdir(), 'quorel-e2e-'));
}

// Starts the app. The environment of the app is WebKitWebDriver's own, so per-session data
// folders and languages are passed through a wrapper script that sets them.
// `program` replaces the app (the start-up floor of the benchmark), `ready` the readiness test.
// `watch`: the wrapper runs the app as its child and writes its pid and, once it ends, its exit
// status (128 + signal for a signal) to app.pidFile and app.statusFile.
// `driver`: the WebKitWebDriver to start it through (one driver runs one session at a time).
export async function launch({ env = {}, program = binary, watch = false, driver = base, ready = () => document.readyState === 'complete' && !!window.__QUOREL__ } = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'quorel-launch-'));
  const wrapper = join(dir, 'quorel');
  const exports = Object.entries(env).map(([k, v]) => `export ${k}=${shellQuote(v)}`).join('\n');
  const pidFile = join(dir, 'pid');
  const statusFile = join(dir, 'status');
  const run = watch
    ? `${shellQuote(program)} "$@" &\necho $! > ${shellQuote(pidFile)}\nwait $!\necho $? > ${shellQuote(statusFile)}.tmp && mv ${shellQuote(statusFile)}.tmp ${shellQuote(statusFile)}\n`
    : `exec ${shellQuote(program)} "$@"\n`;
  writeFileSync(wrapper, `#!/bin/sh\n${exports}\n${run}`, { mode: 0o755 });
  const session = await request('POST', '/session', {
    capabilities: {
      alwaysMatch: { 'webkitgtk:browserOptions': { binary: wrapper, args: ['--automation'] } },
    },
  }, driver);
  const app = new App(session.sessionId, driver);
  if (watch) Object.assign(app, { pidFile, statusFile });
  await app.waitFor(ready);
  return app;
}

function shellQuote(s) {
  return `'${String(s).replaceAll("'", "'\\''")}'`;
}

export class App {
  constructor(id, driver = base) {
    this.id = id;
    this.driver = driver;
    this.scriptMs = 30000;  // WebDriver's own default for one script
  }
  path(p) {
    return `/session/${this.id}${p}`;
  }
  send(method, path, body) {
    return request(method, path, body, this.driver);
  }
  // Runs `fn` (a function or source text) in the page with `args`; resolves its awaited result.
  // A short script starts it and short scripts fetch its result: a WebDriver script left waiting
  // a minute on a bridge call has brought the app down under load. A synchronous throw rejects,
  // a rejection resolves {error} with its text, and a result later than the script time-out
  // (scriptTimeout) rejects.
  async run(fn, ...args) {
    const source = typeof fn === 'function' ? fn.toString() : fn;
    const started = await this.send('POST', this.path('/execute/sync'), {
      script: `const calls = (window.__e2eCalls = window.__e2eCalls ?? new Map());
        const value = (${source})(...arguments);
        if (!value || typeof value.then !== 'function') return { done: { ok: value === undefined ? null : value } };
        const id = 'call' + (window.__e2eCallCount = (window.__e2eCallCount ?? 0) + 1);
        calls.set(id, null);
        Promise.resolve(value).then(v => calls.set(id, { ok: v === undefined ? null : v }),
          e => calls.set(id, { error: String(e && e.message !== undefined ? e.message : e) }));
        return { id };`,
      args,
    });
    if (started.done) return started.done;
    const deadline = Date.now() + this.scriptMs;
    for (let wait = 1; ; wait = Math.min(wait * 2, 50)) {
      await pause(wait);
      const r = await this.send('POST', this.path('/execute/sync'), {
        script: `const calls = window.__e2eCalls;
          if (!calls || !calls.has(arguments[0])) return { lost: true };
          const r = calls.get(arguments[0]);
          if (r !== null) calls.delete(arguments[0]);
          return r;`,
        args: [started.id],
      });
      if (r?.lost) throw new Error(`script ${started.id}: the page was replaced before it answered`);
      if (r) return r;
      if (Date.now() > deadline) throw new Error(`script ${started.id}: script timeout (${this.scriptMs} ms)`);
    }
  }
  // Calls window.__QUOREL__.invoke; resolves {ok} or {error} with the rejection text.
  async invoke(cmd, args = {}) {
    return this.run((c, a) => window.__QUOREL__.invoke(c, a), cmd, args);
  }
  async waitFor(predicate, timeoutMs = 15000, ...args) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const r = await this.run(predicate, ...args).catch(() => ({ ok: false }));
      if (r.ok) return r.ok;
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${predicate}`);
      await new Promise((res) => setTimeout(res, 100));
    }
  }
  async text(selector) {
    const r = await this.run((s) => document.querySelector(s)?.textContent ?? null, selector);
    return r.ok;
  }
  async screenshot(file) {
    const png = await this.send('GET', this.path('/screenshot'));
    writeFileSync(file, Buffer.from(png, 'base64'));
  }
  // Clicks the first element matching `selector` whose text contains `text` (when given).
  async click(selector, text = null) {
    const r = await this.run((s, t) => {
      const el = [...document.querySelectorAll(s)].find((e) => t === null || e.textContent.includes(t));
      if (!el) return false;
      el.click();
      return true;
    }, selector, text);
    if (!r.ok) throw new Error(`nothing to click: ${selector} ${text ?? ''}`);
  }
  // Sets a field's value as typing would, so the page's change handlers run.
  async fill(selector, value) {
    const r = await this.run((s, v) => {
      const el = document.querySelector(s);
      if (!el) return false;
      const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
      Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, v);
      el.dispatchEvent(new Event('input', { bubbles: true }));
      el.dispatchEvent(new Event('change', { bubbles: true }));
      return true;
    }, selector, value);
    if (!r.ok) throw new Error(`no field ${selector}`);
  }
  // A real press and release of the mouse at a point of the viewport (WebDriver actions), so
  // that whatever lies on top there receives it, as it would for a person.
  async pointerClick(x, y) {
    await this.send('POST', this.path('/actions'), {
      actions: [{
        type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
        actions: [
          { type: 'pointerMove', x, y, origin: 'viewport', duration: 0 },
          { type: 'pointerDown', button: 0 },
          { type: 'pointerUp', button: 0 },
        ],
      }],
    });
    await this.send('DELETE', this.path('/actions')).catch(() => {});
  }
  async setWindowSize(width, height) {
    await this.send('POST', this.path('/window/rect'), { width, height });
  }
  async close() {
    await this.send('DELETE', this.path('')).catch(() => {});
  }
}

// ---- chat fixtures: a data folder with a model installed and a server in its bin folder.

// Sends a shell service message, as the bridge does (automation services included).
App.prototype.service = function service(name, args = {}) {
  return this.run(
    (n, a) => window.webkit.messageHandlers.quorel.postMessage(JSON.stringify({ kind: 'service', name: n, args: a })).then((r) => JSON.parse(r)),
    name,
    args,
  );
};

// Clicks the first element matching `selector` (optionally the one whose text is `text`).
App.prototype.click = function click(selector, text) {
  return this.run((s, t) => {
    const el = [...document.querySelectorAll(s)].find((e) => t == null || e.textContent.trim() === t);
    if (!el) throw new Error(`no element ${s} ${t ?? ''}`);
    el.click();
    return true;
  }, selector, text);
};

// Types into a text field the way React sees it (native setter, then an input event).
App.prototype.type = function type(selector, value) {
  return this.run((s, v) => {
    const el = document.querySelector(s);
    const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, v);
    el.dispatchEvent(new Event('input', { bubbles: true }));
    return true;
  }, selector, value);
};

App.prototype.key = function key(selector, k, mods = {}) {
  return this.run((s, kk, m) => {
    const el = document.querySelector(s) ?? window;
    el.dispatchEvent(new KeyboardEvent('keydown', { key: kk, bubbles: true, cancelable: true, ...m }));
    return true;
  }, selector, k, mods);
};

/**
 * A data folder with one installed model and a `llama-server` in its bin folder (the test
 * double by default, or `server`), as an install of the release archive leaves it.
 */
// `libDir`: where the server's libllama.so is, when not beside `server` (a stand-in in front of
// the real server).
export function installedDataHome({ server = process.env.E2E_FAKE_SERVER, model, libDir } = {}) {
  const home = freshDataHome();
  const data = join(home, 'Quorel');
  const bin = join(data, 'bin');
  const models = join(data, 'models');
  mkdirSync(bin, { recursive: true });
  mkdirSync(models, { recursive: true });
  if (server) {
    // The link is read from the data folder: a path given from the clone's root must not stay relative.
    server = resolve(server);
    symlinkSync(server, join(bin, 'llama-server'));
    const lib = join(libDir || dirname(server), 'libllama.so');
    if (existsSync(lib)) symlinkSync(lib, join(bin, 'libllama.so'));
    else writeFileSync(join(bin, 'libllama.so'), '');
    writeFileSync(join(bin, '.llama-cpp-tag'), process.env.E2E_RUNTIME_TAG || 'b11538:ubuntu-x64');
  }
  const modelFile = join(models, 'tiny-chat.gguf');
  if (model) symlinkSync(model, modelFile);
  else writeFileSync(modelFile, 'GGUF');
  execFileSync(process.env.E2E_SEED, [data, 'model', modelFile, 'Tiny Chat']);
  return { home, data, modelFile };
}

export function seedSetting(data, key, value) {
  execFileSync(process.env.E2E_SEED, [data, 'setting', key, value]);
}

export function seedThread(data, title, count, replyFile) {
  return execFileSync(process.env.E2E_SEED, [data, 'thread', title, String(count), replyFile]).toString().trim();
}

// `conversations` conversations of `each` messages of generated text, in one transaction.
export function seedCrowd(data, conversations, each) {
  execFileSync(process.env.E2E_SEED, [data, 'crowd', String(conversations), String(each)]);
}

export const pause = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls a test-side condition (sync or async) until it holds; returns its value.
export async function until(what, predicate, ms = 60000) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await predicate();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await pause(50);
  }
}

// Nothing of the app reaches the internet: every remote service points at a closed port.
export const offlineEnv = {
  QUOREL_MODEL_HUB_URL: 'http://127.0.0.1:9',
  QUOREL_RUNTIME_RELEASE_URL: 'http://127.0.0.1:9',
  QUOREL_UPDATE_SITE_URL: 'http://127.0.0.1:9',
  QUOREL_WEB_SEARCH_URL: 'http://127.0.0.1:9/html/',
  QUOREL_WEB_SEARCH_SITE_URL: 'http://127.0.0.1:9',
};

// Whether the native side knows a command (an unknown one is refused by the shell).
export async function hasCommand(app, cmd, args = {}) {
  const r = await app.invoke(cmd, args);
  return !(r.error && new RegExp(`^Command ${cmd} not found`).test(String(r.error)));
}

// How long one `run` may wait for its result before it gives up (30 s by default).
App.prototype.scriptTimeout = function scriptTimeout(ms) {
  this.scriptMs = ms;
  return this.send('POST', this.path('/timeouts'), { script: ms });
};

// Moves the real pointer to (x, y) of the page's viewport (WebDriver actions).
App.prototype.pointerMove = function pointerMove(x, y) {
  return this.send('POST', this.path('/actions'), {
    actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [{ type: 'pointerMove', duration: 0, origin: 'viewport', x, y }] }],
  });
};
