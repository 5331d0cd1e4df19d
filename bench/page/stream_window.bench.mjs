// A reply streaming in the real window, from the test double at a set rate through the chat
// engine and the bridge, as a user would see it. Reports, as ratios measured in the same run:
//   - the web process's main-thread CPU while 5,000 tokens stream at 1,000 a second into the
//     open thread, against a bare element appending the same tokens (the thread then closed);
//   - the CPU of the second half of a 10,000-character paragraph streamed in 8-character tokens,
//     against the same words in 100-character paragraphs streamed the same way;
//   - how long a click on the sidebar's search button takes to paint its popup, measured in the
//     page from the click's own time stamp to the frame drawn with the popup (so the driver's
//     round trip is left out), against the frame interval: before a stream, and about 1,000 and
//     10,000 tokens into a reply streaming at 1,000 tokens a second; with the frames the page
//     drew between the click and the popup, and the longest gap between frames of that stream.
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
const CLICKED = 12000; // clicks at about 1,000 and 10,000 tokens in
const FRAME_MS = 1000 / 60;
// The engine may hold a piece back and send it with the next one: the page counts characters.
const CLICKED_TEXT = tokens(CLICKED, 100);
const charsAt = (n) => CLICKED_TEXT.slice(0, n).join('').length;
const tokensIn = (chars) => {
  let n = 0;
  for (let seen = 0; n < CLICKED_TEXT.length && seen + CLICKED_TEXT[n].length <= chars; n++) seen += CLICKED_TEXT[n].length;
  return n;
};
// The double counts about four of its tokens in each of these pieces and stops a request at
// its "max_tokens" (16,384 here): a longer reply is streamed by the engine's continuation
// requests, each taking the next turn, which starts with the reply so far as the real server's
// does. `stream` is one reply as the turns of its requests.
const PASS = 4000;
function stream(chunks, chunks_per_s) {
  const turns = [];
  for (let i = 0; i < chunks.length; i += PASS) {
    const last = i + PASS >= chunks.length;
    turns.push({ chunks: chunks.slice(i, i + PASS), chunks_per_s, delay_ms: i === 0 ? 1500 : 0, echo_prefill: i > 0, finish_reason: last ? 'stop' : 'length' });
  }
  return turns;
}
// The engine's requests take the turns in order.
const TURNS = [
  ...stream(tokens(FAST, 100), 1000), // floor
  ...stream(tokens(FAST, 100), 1000), // page
  ...stream(tokens(LONG, 100), 200),
  ...stream(tokens(LONG, 0), 200),
  ...stream(CLICKED_TEXT, 1000),
];

let app;
let home;
before(async () => {
  const installed = installedDataHome();
  home = installed.home;
  seedSetting(installed.data, 'ui_lang', 'fr');
  // Room for the longest reply in one call.
  seedSetting(installed.data, 'context_size', '131072');
  seedSetting(installed.data, 'max_tokens', '16384');
  seedThread(installed.data, 'Ailleurs', 2, join(here, '../../tests/e2e/fixtures/long_reply_fr.md'));
  const script = join(mkdtempSync(join(tmpdir(), 'quorel-stream-bench-')), 'turns.json');
  writeFileSync(script, JSON.stringify(TURNS));
  app = await launch({ env: { XDG_DATA_HOME: home, LANG: 'C.UTF-8', LLAMA_FAKE_SCRIPT: script, ...offlineEnv } });
  await app.scriptTimeout(600000);
  await app.setWindowSize(1280, 900);
  await app.waitFor(() => !!document.querySelector('.sidebar-footer .status-dot.ready'), 60000);
  await app.run(() => {
    window.__bench = { done: 0, chars: 0 };
    window.__QUOREL__.listen('chat:done', () => window.__bench.done++);
    window.__QUOREL__.listen('chat:token', (p) => (window.__bench.chars += p.token.length));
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
  await app.waitFor(() => !!document.querySelector('.composer .btn-send:not(.is-stop):not(:disabled)'), 20000);
  await app.run(() => document.querySelector('.composer .btn-send:not(.is-stop)').click());
  await app.waitFor(() => !!document.querySelector('.composer .btn-send.is-stop'), 20000);
}

async function untilDone(count) {
  await app.waitFor((n) => window.__bench.done >= n, 300000, count);
}

const SEARCH = '.sidebar-icon-btn[aria-label="Rechercher"]';

/** Real clicks on the search button; the popup is closed after each. For each, from the page:
 * the click's own time stamp to the end of the first frame drawn with the popup (a task queued
 * from that frame's animation callback runs once the frame is drawn), and how many frames began
 * after the click until that one (1: the first frame after the click shows the popup). `sent`:
 * the machine's time the test sent the click, to tell how long the driver took to deliver it. */
async function timedClicks(times) {
  const at = await pointAt(SEARCH);
  await app.run((search) => {
    window.__bench.clicks = [];
    if (window.__bench.listening) return;
    window.__bench.listening = true;
    window.addEventListener('click', (e) => {
      if (!e.target.closest?.(search)) return;
      const c = { at: e.timeStamp, delivered: performance.timeOrigin + e.timeStamp, frames: 0 };
      const frame = () => {
        c.frames++;
        if (!document.querySelector('.search-popup')) return requestAnimationFrame(frame);
        setTimeout(() => window.__bench.clicks.push({ ...c, painted: performance.now() - c.at }), 0);
      };
      requestAnimationFrame(frame);
    }, true);
  }, SEARCH);
  const out = [];
  for (let i = 0; i < times; i++) {
    const sent = Date.now();
    await app.pointerClick(...at);
    const c = await app.waitFor((n) => window.__bench.clicks[n], 300000, i);
    out.push({ painted: c.painted, frames: c.frames, delivery: c.delivered - sent });
    await app.run(() => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })));
    await app.waitFor(() => !document.querySelector('.search-popup'), 60000);
    await pause(200);
  }
  return out;
}

const clickLine = (clicks) =>
  clicks.map((c) => `${c.painted.toFixed(1)} ms = ${(c.painted / FRAME_MS).toFixed(2)} frames (${c.frames} frame${c.frames > 1 ? 's' : ''} begun; driver ${c.delivery.toFixed(0)} ms)`).join('; ');

/** The gaps between the page's frames from now on, read by `frameGaps`. */
async function watchFrames() {
  await app.run(() => {
    const f = (window.__bench.frames = { last: 0, gaps: [], on: true });
    const tick = (t) => {
      if (f.last) f.gaps.push(t - f.last);
      f.last = t;
      if (f.on) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
}
const frameLine = (g) => `${g.count}, longest gap ${g.longest.toFixed(1)} ms (${(g.longest / FRAME_MS).toFixed(2)} frame intervals), 99th percentile ${g.p99.toFixed(1)} ms, ${g.late} gaps over 1.5 intervals`;
async function frameGaps() {
  const gaps = (await app.run(() => {
    window.__bench.frames.on = false;
    return window.__bench.frames.gaps;
  })).ok;
  gaps.sort((a, b) => a - b);
  return { count: gaps.length, longest: gaps.at(-1), p99: gaps[Math.floor(gaps.length * 0.99)], late: gaps.filter((g) => g > 1.5 * FRAME_MS).length };
}

/** CPU of the stream of the next turn: from its first second to its end, and at its middle. */
async function streamCpu(doneBefore, seconds, { floor = false } = {}) {
  const pid = webProcess();
  await send('Raconte une longue histoire');
  if (floor) {
    // The open thread is left: the tokens reach only the stream cache and a bare element.
    await app.run(() => {
      const el = document.createElement('div');
      el.style.cssText = 'position:fixed;left:0;bottom:0;width:300px;height:80px;overflow:hidden;white-space:pre-wrap';
      document.body.appendChild(el);
      window.__bench.floor = { el, unlisten: window.__QUOREL__.listen('chat:token', (p) => el.append(p.token)) };
      [...document.querySelectorAll('.conv-row')].find((r) => r.textContent.includes('Ailleurs')).querySelector('.conv-select').click();
    });
  }
  await pause(1500);
  await watchFrames();
  const c0 = mainThreadCpu(pid);
  const t0 = Date.now();
  await pause((seconds * 1000) / 2);
  const cMid = mainThreadCpu(pid);
  await untilDone(doneBefore + 1);
  const c1 = mainThreadCpu(pid);
  const frames = await frameGaps();
  // The bare element and its listener go with their stream, so as not to weigh on the next.
  if (floor) await app.run(() => window.__bench.floor.unlisten.then((stop) => (stop(), window.__bench.floor.el.remove())));
  return { total: c1 - c0, secondHalf: c1 - cMid, wall: (Date.now() - t0) / 1000, frames };
}

test('streaming at 1,000 tokens a second, against a bare element', async (t) => {
  const floor = await streamCpu(0, FAST / 1000, { floor: true });
  t.diagnostic(`bare element: ${floor.total.toFixed(2)} s main-thread CPU for ${FAST} tokens (${floor.wall.toFixed(1)} s of stream)`);
  const page = await streamCpu(1, FAST / 1000);
  t.diagnostic(`page: ${page.total.toFixed(2)} s main-thread CPU for ${FAST} tokens (${page.wall.toFixed(1)} s of stream)`);
  t.diagnostic(`ratio page / bare element: ${(page.total / floor.total).toFixed(2)}`);
  t.diagnostic(`frames drawn: bare element ${frameLine(floor.frames)}; page ${frameLine(page.frames)}`);
});

test('the end of a 10,000-character paragraph against the same words in 100-character paragraphs', async (t) => {
  const short = await streamCpu(2, LONG / 200);
  const long = await streamCpu(3, LONG / 200);
  t.diagnostic(`100-character paragraphs: ${short.secondHalf.toFixed(2)} s main-thread CPU over the second half (${short.total.toFixed(2)} s in all)`);
  t.diagnostic(`one 10,000-character paragraph: ${long.secondHalf.toFixed(2)} s over the second half (${long.total.toFixed(2)} s in all)`);
  t.diagnostic(`ratio long / short, second half: ${(long.secondHalf / short.secondHalf).toFixed(2)}`);
});

test('a click during a stream, at about 1,000 and 10,000 tokens into the reply, against one before', async (t) => {
  const kinds = (await app.run(() => PerformanceObserver.supportedEntryTypes ?? [])).ok;
  t.diagnostic(`performance entries this web view reports: ${kinds.join(', ')}`);
  const idle = await timedClicks(3);
  const tokensNow = async () => tokensIn((await app.run(() => window.__bench.chars)).ok);
  await app.run(() => (window.__bench.chars = 0));
  await send('Raconte une longue histoire');
  await app.waitFor(() => window.__bench.chars > 0, 60000);
  await watchFrames();
  await app.waitFor((n) => window.__bench.chars >= n, 120000, charsAt(1000));
  const early = await timedClicks(3);
  const earlyAt = await tokensNow();
  await app.waitFor((n) => window.__bench.chars >= n, 120000, charsAt(10000));
  const late = await timedClicks(3);
  const lateAt = await tokensNow();
  const gaps = await frameGaps();
  await untilDone(5);
  const median = (cs) => cs.map((c) => c.painted).sort((a, b) => a - b)[Math.floor(cs.length / 2)];
  t.diagnostic(`frame interval: ${FRAME_MS.toFixed(1)} ms`);
  t.diagnostic(`before the stream: ${clickLine(idle)}`);
  t.diagnostic(`from 1,000 tokens in (${earlyAt} at the last): ${clickLine(early)}`);
  t.diagnostic(`from 10,000 tokens in (${lateAt} at the last): ${clickLine(late)}`);
  t.diagnostic(`median click to painted popup over the frame interval: before ${(median(idle) / FRAME_MS).toFixed(2)}, at 1,000 tokens ${(median(early) / FRAME_MS).toFixed(2)}, at 10,000 tokens ${(median(late) / FRAME_MS).toFixed(2)}`);
  t.diagnostic(`ratio during / before the stream: ${(median(early) / median(idle)).toFixed(2)} at 1,000 tokens, ${(median(late) / median(idle)).toFixed(2)} at 10,000 tokens`);
  t.diagnostic(`frames drawn during the stream: ${frameLine(gaps)}`);
});
