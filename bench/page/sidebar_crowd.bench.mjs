// A heavy user's store beside a small one, in the real window, one run each, same machine:
//   large: 5,001 conversations, 102,000 messages (5,000 of 20 and one of 2,000);
//   small: 11 conversations (10 of 20 and one of 20).
// For each: start-up to the first sidebar rows, the page's element count, `list_conversations`
// (median and longest of 20, and the page's parse of its text alone), the web process of this very run left idle (CPU seconds, context
// switches a second, PSS at the end, from /proc), 120 scroll steps of the sidebar (total and
// 95th-percentile frame, beside the same window's idle frames and the same steps over a static
// copy of its rows, median of 5 rounds), and opening the long
// conversation (20 messages in the small store) against a 20-message one, from the click to
// its first messages painted.
// Run by hand: E2E_SEED=build/tests/quorel_e2e_seed E2E_FAKE_SERVER=build/tests/fakes/llama-server \
//   bash tests/e2e/run.sh bench/page/sidebar_crowd.bench.mjs build/quorel
// BENCH_IDLE_S sets the idle span (default 60 s). Figures only, printed as ratios; no assertion.
import { test } from 'node:test';
import { readFileSync, readdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { installedDataHome, launch, offlineEnv, pause, seedCrowd, seedThread } from '../../tests/e2e/lib.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const reply = join(here, '../../tests/e2e/fixtures/long_reply_fr.md');
const IDLE_S = Number(process.env.BENCH_IDLE_S || 60);
const TICKS = 100; // USER_HZ on Linux

// The web process among the descendants of the app this run started.
function webProcessOf(appPid) {
  const children = new Map();
  for (const p of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const ppid = readFileSync(`/proc/${p}/stat`, 'utf8').split(') ')[1].split(' ')[1];
      children.set(ppid, [...(children.get(ppid) ?? []), p]);
    } catch { /* gone */ }
  }
  const queue = [String(appPid)];
  while (queue.length) {
    const p = queue.shift();
    try {
      if (readFileSync(`/proc/${p}/cmdline`, 'utf8').includes('WebKitWebProcess')) return p;
    } catch { /* gone */ }
    queue.push(...(children.get(p) ?? []));
  }
  throw new Error(`no web process under ${appPid}`);
}

// CPU seconds and PSS of the process; context switches per thread, so that a thread ending
// between two samples takes its count with it from both.
function sample(pid) {
  const f = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  const switches = new Map();
  for (const t of readdirSync(`/proc/${pid}/task`)) {
    try {
      const s = readFileSync(`/proc/${pid}/task/${t}/status`, 'utf8');
      switches.set(t, Number(/\nvoluntary_ctxt_switches:\s+(\d+)/.exec(s)[1]) + Number(/nonvoluntary_ctxt_switches:\s+(\d+)/.exec(s)[1]));
    } catch { /* thread ended */ }
  }
  const pss = Number(/Pss:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))[1]);
  return { cpu: (Number(f[11]) + Number(f[12])) / TICKS, switches, pssMb: pss / 1024, at: Date.now() };
}

function switchesPerSecond(a, b) {
  let n = 0;
  for (const [t, after] of b.switches) if (a.switches.has(t)) n += after - a.switches.get(t);
  return n / ((b.at - a.at) / 1000);
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// Click the row of `id`; resolve once its first messages are painted (the long thread's user
// messages read "Question …", the generated ones do not).
const openTimed = (app, id, long) => app.run((cid, wantQuestion) => new Promise((resolve) => {
  const t0 = performance.now();
  const row = document.querySelector(`.conv-row[data-conversation-id="${cid}"] .conv-select`);
  if (!row) throw new Error(`no row drawn for ${cid}`);
  row.click();
  const check = () => {
    const views = [...document.querySelectorAll('.message')];
    const shown = views.length > 0 && views.some((v) => v.textContent.includes('Question')) === wantQuestion;
    if (shown && document.querySelector('.conv-row.active')?.dataset.conversationId === cid) {
      requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now() - t0)));
    } else requestAnimationFrame(check);
  };
  check();
}), id, long);

const ROUNDS = 5;
const STEPS = 120;

// In the page: ROUNDS rounds, each of STEPS frames of the window doing nothing, STEPS scroll steps
// of 100 px of the sidebar, and the same steps over its floor: a scroller of the list's size in
// its place, holding in plain flow copies of the rows the sidebar draws, repeated down the whole
// scrolled span, with nothing reacting to the scroll. Each round's 95th
// percentile frame, so that a few bad frames spoil one round, not the figure.
function scrollRounds(rounds, steps) {
  const list = document.querySelector('.conv-list');
  const p95 = (xs) => [...xs].sort((x, y) => x - y)[Math.floor(xs.length * 0.95)];
  // The frames of `steps` steps, each calling `step` first; the first frame (its gap is the
  // previous work's) is not counted.
  const frames = (step) => new Promise((resolve) => {
    const out = [];
    let last = 0;
    const tick = (now) => {
      if (last) out.push(now - last);
      last = now;
      if (out.length === steps) return resolve(out);
      step();
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
  const floor = () => {
    const items = [...list.querySelectorAll('.conv-item')].filter((i) => i.querySelector('.conv-row'));
    const tall = steps * 100 + list.clientHeight;
    const copy = document.createElement('div');
    copy.className = list.className;
    for (let top = 0, i = 0; top < tall; i++) {
      const row = items[i % items.length];
      const item = document.createElement('div');
      item.style.height = row.style.height;
      item.append(row.firstElementChild.cloneNode(true));
      copy.append(item);
      top += row.offsetHeight || 35;
    }
    return copy;
  };
  return (async () => {
    const figures = { idle: [], sidebar: [], floor: [], totalMs: [], reached: 0 };
    for (let r = 0; r < rounds; r++) {
      figures.idle.push(p95(await frames(() => {})));
      list.scrollTop = 0;
      await frames(() => {});
      const t0 = performance.now();
      figures.sidebar.push(p95(await frames(() => { list.scrollTop += 100; })));
      figures.totalMs.push(performance.now() - t0);
      figures.reached = list.scrollTop;
      list.scrollTop = 0;
      const copy = floor();
      list.style.display = 'none';
      list.after(copy);
      await frames(() => {});
      figures.floor.push(p95(await frames(() => { copy.scrollTop += 100; })));
      copy.remove();
      list.style.display = '';
      await frames(() => {});
    }
    return figures;
  })();
}

async function measure(name, { crowd, each, longCount }) {
  const { home, data } = installedDataHome();
  seedCrowd(data, crowd, each);
  const longId = seedThread(data, 'Longue discussion', longCount, reply);
  const started = Date.now();
  const app = await launch({ env: { XDG_DATA_HOME: home, LANG: 'C.UTF-8', ...offlineEnv }, watch: true });
  await app.scriptTimeout(600000);
  await app.waitFor(() => !!document.querySelector('.conv-row'), 300000);
  const firstRowsMs = Date.now() - started;
  try {
    const web = webProcessOf(readFileSync(app.pidFile, 'utf8').trim());
    const nodes = (await app.run(() => document.getElementsByTagName('*').length)).ok;
    const listed = (await app.run(async () => {
      const times = [];
      let count = 0;
      for (let i = 0; i < 20; i++) {
        const t0 = performance.now();
        count = (await window.__QUOREL__.invoke('list_conversations', {})).length;
        times.push(performance.now() - t0);
      }
      // The page's share: parsing the answer's text once more, as the bridge does.
      const text = JSON.stringify({ ok: await window.__QUOREL__.invoke('list_conversations', {}) });
      const parses = [];
      for (let i = 0; i < 20; i++) {
        const t0 = performance.now();
        JSON.parse(text);
        parses.push(performance.now() - t0);
      }
      return { times, count, parses, kb: text.length / 1024 };
    })).ok;
    await pause(5000); // start-up work settles
    const a = sample(web);
    await pause(IDLE_S * 1000);
    const b = sample(web);
    const idle = { cpu: b.cpu - a.cpu, switchesPerS: switchesPerSecond(a, b), pssMb: b.pssMb };
    const scrollFigures = (await app.run(scrollRounds, ROUNDS, STEPS)).ok;
    await app.run(() => { document.querySelector('.conv-list').scrollTop = 0; });
    await app.waitFor((id) => !!document.querySelector(`.conv-row[data-conversation-id="${id}"]`), 30000, longId);
    const shortId = (await app.run((skip) => new Promise((resolve) => requestAnimationFrame(() => resolve(
      [...document.querySelectorAll('.conv-row')].map((r) => r.dataset.conversationId).find((id) => id !== skip)))), longId)).ok;
    const opens = { long: [], short: [] };
    const opened = async (id, long) => {
      const r = await openTimed(app, id, long);
      if (r.error) throw new Error(r.error);
      return r.ok;
    };
    for (let run = 0; run < 3; run++) {
      opens.short.push(await opened(shortId, false));
      opens.long.push(await opened(longId, true));
    }
    return { name, firstRowsMs, nodes, listed, idle, scroll: scrollFigures, opens, conversations: listed.count };
  } finally {
    await app.close();
  }
}

const line = (r) => `${r.name}: ${r.conversations} conversations; first rows ${r.firstRowsMs} ms; ${r.nodes} elements; ` +
  `list_conversations median ${median(r.listed.times).toFixed(1)} ms, max ${Math.max(...r.listed.times).toFixed(1)} ms ` +
  `(of which the page's parse of its ${r.listed.kb.toFixed(0)} KB: median ${median(r.listed.parses).toFixed(1)} ms); ` +
  `idle ${IDLE_S} s: ${r.idle.cpu.toFixed(2)} s CPU, ${r.idle.switchesPerS.toFixed(1)} switches/s, PSS ${r.idle.pssMb.toFixed(0)} MB; ` +
  `scroll ${STEPS} steps of 100 px ${median(r.scroll.totalMs).toFixed(0)} ms to ${r.scroll.reached} px (medians of ${ROUNDS} rounds: ` +
  `p95 frame ${median(r.scroll.sidebar).toFixed(1)} ms, its static floor's ${median(r.scroll.floor).toFixed(1)} ms, idle frames' ${median(r.scroll.idle).toFixed(1)} ms; ` +
  `rounds' sidebar ${r.scroll.sidebar.map((x) => x.toFixed(1)).join('/')}, floor ${r.scroll.floor.map((x) => x.toFixed(1)).join('/')}, idle ${r.scroll.idle.map((x) => x.toFixed(1)).join('/')}); ` +
  `open long ${median(r.opens.long).toFixed(0)} ms, open 20 messages ${median(r.opens.short).toFixed(0)} ms (medians of 3)`;

test('a store of 5,001 conversations beside one of 11', async () => {
  // Each store's line as soon as it is measured.
  const small = await measure('small', { crowd: 10, each: 20, longCount: 20 });
  console.log(line(small));
  const large = await measure('large', { crowd: 5000, each: 20, longCount: 2000 });
  console.log(line(large));
  const ratio = (x, y) => (y > 0 ? (x / y).toFixed(2) : 'n/a');
  console.log(`large / small: idle CPU ${ratio(large.idle.cpu, small.idle.cpu)}x (goal 3x; ${large.idle.cpu.toFixed(2)} s vs ${small.idle.cpu.toFixed(2)} s), ` +
    `PSS ${ratio(large.idle.pssMb, small.idle.pssMb)}x (goal 1.5x), first rows ${ratio(large.firstRowsMs, small.firstRowsMs)}x (goal 2x), ` +
    `elements ${ratio(large.nodes, small.nodes)}x, list_conversations ${ratio(median(large.listed.times), median(small.listed.times))}x, ` +
    `large's scroll p95 frame / its idle frames ${ratio(median(large.scroll.sidebar), median(large.scroll.idle))}x, ` +
    `/ its static floor ${ratio(median(large.scroll.sidebar), median(large.scroll.floor))}x (goal 1x), ` +
    `floor / idle frames ${ratio(median(large.scroll.floor), median(large.scroll.idle))}x`);
  console.log(`open 2,000 messages / open 20 (same store): ${ratio(median(large.opens.long), median(large.opens.short))}x (goal 2x)`);
});
