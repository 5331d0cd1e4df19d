// A reply streaming in the real window, from the test double at a set rate through the chat
// engine and the bridge, as a user would see it. Reports, as ratios measured in the same run:
//   - the web process's main-thread CPU while 5,000 tokens stream at 1,000 a second into the
//     open thread, against a bare element appending the same tokens (the thread then closed);
//   - the CPU of the second half of a 10,000-character paragraph streamed in 8-character tokens,
//     against the same words in 100-character paragraphs streamed the same way;
//   - how long a click on the sidebar's search button takes to paint its popup during a stream,
//     and before one.
// Run by hand: E2E_SEED=build/tests/quorel_e2e_seed E2E_FAKE_SERVER=build/tests/fakes/llama-server \
//   bash tests/e2e/run.sh bench/page/stream_window.bench.mjs build/quorel
// Figures are printed as diagnostics; nothing here asserts a time.
import { test, before, after } from 'node:test';
import { mkdtempSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { installedDataHome, launch, offlineEnv, pause, seedSetting, seedThread } from '../../tests/e2e/lib.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const WORDS = ['Le chat ', 'dort sur', ' le cana', 'pé, **pu', 'is** il ', 'mange. ', 'Voir `ls', '` ici. '];
/** `n` tokens of 8 characters or so, a blank line every `paragraph` characters (0: never). */
function tokens(n, paragraph) {
  const out = [];
  let run = 0;
  for (let i = 0; i < n; i++) {
    let t = WORDS[i % WORDS.length];
    run += t.length;
    if (paragraph && run >= paragraph) {
      t += '\n\n';
      run = 0;
    }
    out.push(t);
  }
  return out;
}
const FAST = 5000;
const LONG = 1250; // 10,000 characters
// The engine's requests take the turns in order.
const TURNS = [
  { chunks: tokens(FAST, 100), chunks_per_s: 1000, delay_ms: 1500 }, // floor
  { chunks: tokens(FAST, 100), chunks_per_s: 1000, delay_ms: 1500 }, // page
  { chunks: tokens(LONG, 100), chunks_per_s: 200, delay_ms: 1500 },
  { chunks: tokens(LONG, 0), chunks_per_s: 200, delay_ms: 1500 },
];

let app;
let home;
before(async () => {
  const installed = installedDataHome();
  home = installed.home;
  seedSetting(installed.data, 'ui_lang', 'fr');
  seedThread(installed.data, 'Ailleurs', 2, join(here, '../../tests/e2e/fixtures/long_reply_fr.md'));
  const script = join(mkdtempSync(join(tmpdir(), 'quorel-stream-bench-')), 'turns.json');
  writeFileSync(script, JSON.stringify(TURNS));
  app = await launch({ env: { XDG_DATA_HOME: home, LANG: 'C.UTF-8', LLAMA_FAKE_SCRIPT: script, ...offlineEnv } });
  await app.scriptTimeout(600000);
  await app.setWindowSize(1280, 900);
  await app.waitFor(() => !!document.querySelector('.sidebar-footer .status-dot.ready'), 60000);
  await app.run(() => {
    window.__bench = { done: 0, tokens: 0, clicks: [] };
    window.__QUOREL__.listen('chat:done', () => window.__bench.done++);
  });
});
after(async () => app?.close());

/** The web process of this run's app: the child of the quorel process whose data is ours. */
function webProcess() {
  const procs = readdirSync('/proc').filter((p) => /^\d+$/.test(p));
  const read = (p, f) => { try { return readFileSync(`/proc/${p}/${f}`, 'utf8'); } catch { return ''; } };
  const ours = procs.filter((p) => read(p, 'comm').trim() === 'quorel' && read(p, 'environ').split('\0').includes(`XDG_DATA_HOME=${home}`));
  for (const p of procs) {
    const stat = read(p, 'stat');
    const ppid = stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1];
    if (ours.includes(ppid) && read(p, 'comm').startsWith('WebKitWebProces')) return p;
  }
  throw new Error('no web process');
}
/** The main thread's CPU seconds so far. */
function mainThreadCpu(pid) {
  const stat = readFileSync(`/proc/${pid}/task/${pid}/stat`, 'utf8');
  const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return (Number(f[11]) + Number(f[12])) / 100;
}

async function pointAt(selector) {
  return (await app.waitFor((s) => {
    const el = document.querySelector(s);
    if (!el) return null;
    const r = el.getBoundingClientRect();
    return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
  }, 20000, selector)).valueOf();
}

/** A new conversation and a sent message; resolves once the send is under way. */
async function send(text) {
  await app.run(() => [...document.querySelectorAll('button')].find((b) => b.getAttribute('aria-label') === 'Nouvelle discussion' || b.textContent.includes('Nouvelle discussion'))?.click());
  await pause(300);
  await app.fill('.composer textarea', text);
  await app.run(() => document.querySelector('.composer .btn-send:not(.is-stop)').click());
  await app.waitFor(() => !!document.querySelector('.composer .btn-send.is-stop'), 20000);
}

async function untilDone(count) {
  await app.waitFor((n) => window.__bench.done >= n, 300000, count);
}

/** Real clicks on the search button, each timed from the moment the test sends it to the frame
 * after the popup is drawn (both on the machine's clock, so that a click waiting behind the
 * page's work counts its wait); the popup is closed after each. */
async function timedClicks(times) {
  const at = await pointAt('.sidebar-icon-btn[aria-label="Rechercher"]');
  await app.run(() => {
    window.__bench.painted = [];
    if (window.__bench.listening) return;
    window.__bench.listening = true;
    window.addEventListener('click', (e) => {
      if (!e.target.closest?.('.sidebar-icon-btn[aria-label="Rechercher"]')) return;
      const seen = () => (document.querySelector('.search-popup')
        ? requestAnimationFrame(() => window.__bench.painted.push(Date.now()))
        : requestAnimationFrame(seen));
      seen();
    }, true);
  });
  const latencies = [];
  for (let i = 0; i < times; i++) {
    const sent = Date.now();
    await app.pointerClick(...at);
    const painted = await app.waitFor((n) => window.__bench.painted[n], 300000, i);
    latencies.push(painted - sent);
    await app.run(() => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })));
    await app.waitFor(() => !document.querySelector('.search-popup'), 60000);
    await pause(200);
  }
  return latencies;
}

/** CPU of the stream of the next turn: from its first second to its end, and at its middle. */
async function streamCpu(doneBefore, seconds, { floor = false, clicks = 0 } = {}) {
  const pid = webProcess();
  await send('Raconte une longue histoire');
  if (floor) {
    // The open thread is left: the tokens reach only the stream cache and a bare element.
    await app.run(() => {
      const el = document.createElement('div');
      el.style.cssText = 'position:fixed;left:0;bottom:0;width:300px;height:80px;overflow:hidden;white-space:pre-wrap';
      document.body.appendChild(el);
      window.__QUOREL__.listen('chat:token', (p) => el.append(p.token));
      [...document.querySelectorAll('.conv-row')].find((r) => r.textContent.includes('Ailleurs')).querySelector('.conv-select').click();
    });
  }
  await pause(1500);
  const c0 = mainThreadCpu(pid);
  const t0 = Date.now();
  await pause((seconds * 1000) / 2);
  const cMid = mainThreadCpu(pid);
  const clicked = clicks ? await timedClicks(clicks) : [];
  await untilDone(doneBefore + 1);
  const c1 = mainThreadCpu(pid);
  return { total: c1 - c0, secondHalf: c1 - cMid, wall: (Date.now() - t0) / 1000, clicked };
}

test('streaming at 1,000 tokens a second, against a bare element; clicks during the stream', async (t) => {
  const idle = await timedClicks(3);
  t.diagnostic(`search popup painted after a click, no stream: ${idle.map((x) => x.toFixed(0)).join(', ')} ms`);
  const floor = await streamCpu(0, FAST / 1000, { floor: true });
  t.diagnostic(`bare element: ${floor.total.toFixed(2)} s main-thread CPU for ${FAST} tokens (${floor.wall.toFixed(1)} s of stream)`);
  const page = await streamCpu(1, FAST / 1000, { clicks: 3 });
  t.diagnostic(`page: ${page.total.toFixed(2)} s main-thread CPU for ${FAST} tokens (${page.wall.toFixed(1)} s of stream)`);
  t.diagnostic(`ratio page / bare element: ${(page.total / floor.total).toFixed(2)}`);
  t.diagnostic(`search popup painted after a click during the stream: ${page.clicked.map((x) => x.toFixed(0)).join(', ')} ms`);
});

test('the end of a 10,000-character paragraph against the same words in 100-character paragraphs', async (t) => {
  const short = await streamCpu(2, LONG / 200);
  const long = await streamCpu(3, LONG / 200);
  t.diagnostic(`100-character paragraphs: ${short.secondHalf.toFixed(2)} s main-thread CPU over the second half (${short.total.toFixed(2)} s in all)`);
  t.diagnostic(`one 10,000-character paragraph: ${long.secondHalf.toFixed(2)} s over the second half (${long.total.toFixed(2)} s in all)`);
  t.diagnostic(`ratio long / short, second half: ${(long.secondHalf / short.secondHalf).toFixed(2)}`);
});
