// A small WebDriver client for the real app: launches quorel --automation through
// WebKitWebDriver, runs scripts in the page, reads elements and takes screenshots.
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const base = process.env.WEBDRIVER_URL;
export const binary = process.env.QUOREL_BIN;

async function request(method, path, body) {
  const res = await fetch(base + path, {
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
export async function launch({ env = {} } = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'quorel-launch-'));
  const wrapper = join(dir, 'quorel');
  const exports = Object.entries(env).map(([k, v]) => `export ${k}=${shellQuote(v)}`).join('\n');
  writeFileSync(wrapper, `#!/bin/sh\n${exports}\nexec ${shellQuote(binary)} "$@"\n`, { mode: 0o755 });
  const session = await request('POST', '/session', {
    capabilities: {
      alwaysMatch: { 'webkitgtk:browserOptions': { binary: wrapper, args: ['--automation'] } },
    },
  });
  const app = new App(session.sessionId);
  await app.waitFor(() => document.readyState === 'complete' && !!window.__QUOREL__);
  return app;
}

function shellQuote(s) {
  return `'${String(s).replaceAll("'", "'\\''")}'`;
}

export class App {
  constructor(id) {
    this.id = id;
  }
  path(p) {
    return `/session/${this.id}${p}`;
  }
  // Runs `fn` (a function or source text) in the page with `args`; resolves its awaited result.
  async run(fn, ...args) {
    const source = typeof fn === 'function' ? fn.toString() : fn;
    return request('POST', this.path('/execute/async'), {
      script: `const done = arguments[arguments.length - 1];
        Promise.resolve((${source})(...Array.prototype.slice.call(arguments, 0, -1)))
          .then(v => done({ ok: v === undefined ? null : v }), e => done({ error: String(e && e.message !== undefined ? e.message : e) }));`,
      args,
    });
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
    const png = await request('GET', this.path('/screenshot'));
    writeFileSync(file, Buffer.from(png, 'base64'));
  }
  async close() {
    await request('DELETE', this.path('')).catch(() => {});
  }
}
