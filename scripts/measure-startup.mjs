// Start-up against its floor: bench/startup_floor.c (a plain GTK + WebKitGTK window painting a
// tiny page) and the app on two data folders (a fresh one, which opens on the welcome screen,
// and one with an installed model, which opens on the chat screen) are launched in turns, ten
// rounds, the order rotating each round, and measured the same way: process start to the
// page's first paint, read off the process and the page's own paint timing. The app's "usable"
// time is when its first screen is in the page, polled in the page itself. Figures are medians
// and the app's ratios to the floor. Resident memory is read once idle, for each.
// Run: tests/e2e/run.sh scripts/measure-startup.mjs build/quorel  (with build/bench/startup_floor,
// build/tests/quorel_e2e_seed and build/tests/fakes/llama-server built; ROUNDS=n for fewer)
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { launch, freshDataHome, installedDataHome, offlineEnv, binary } from '../tests/e2e/lib.mjs';

const floorProgram = process.env.QUOREL_FLOOR_BIN ?? join(dirname(binary), 'bench', 'startup_floor');
if (!existsSync(floorProgram)) throw new Error(`no floor program at ${floorProgram}: ninja -C build startup_floor`);
const rounds = Number(process.env.ROUNDS ?? 10);
// The chat screen's data folder is seeded by the end-to-end tests' own tools.
process.env.E2E_SEED ??= join(dirname(binary), 'tests', 'quorel_e2e_seed');
process.env.E2E_FAKE_SERVER ??= join(dirname(binary), 'tests', 'fakes', 'llama-server');
for (const tool of [process.env.E2E_SEED, process.env.E2E_FAKE_SERVER])
  if (!existsSync(tool)) throw new Error(`no ${tool}: ninja -C build quorel_e2e_seed fake_llama_server`);

function rssKiB(pid) {
  const m = readFileSync(`/proc/${pid}/status`, 'utf8').match(/VmRSS:\s+(\d+) kB/);
  return m ? Number(m[1]) : 0;
}

function children(pid) {
  try {
    return execFileSync('pgrep', ['-P', String(pid)]).toString().trim().split('\n').filter(Boolean).map(Number);
  } catch {
    return [];
  }
}

// The process of this launch: the one whose environment carries this launch's marker.
function pidOf(name, marker) {
  let pids = [];
  try {
    pids = execFileSync('pgrep', ['-x', name]).toString().trim().split('\n').map(Number);
  } catch {
    return undefined;
  }
  return pids.find((p) => {
    try {
      return readFileSync(`/proc/${p}/environ`, 'utf8').split('\0').includes(marker);
    } catch {
      return false;
    }
  });
}

// When the process was started, in epoch milliseconds (10 ms resolution), from /proc.
const hz = Number(execFileSync('getconf', ['CLK_TCK']).toString().trim());
const bootSeconds = Number(readFileSync('/proc/stat', 'utf8').match(/^btime (\d+)$/m)[1]);
function startedAtMs(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const ticks = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19]);
  return (bootSeconds + ticks / hz) * 1000;
}

const firstPaint = () => {
  const e = performance.getEntriesByType('paint').find((p) => p.name === 'first-paint' || p.name === 'first-contentful-paint');
  return e ? performance.timeOrigin + e.startTime : false;
};
// The welcome screen, or the chat screen's frame (the chat screen has no element of its own
// before a conversation is drawn).
const screenShown = (selector) => (document.querySelector(selector) ? performance.timeOrigin + performance.now() : false);
const kinds = {
  floor: { program: floorProgram, name: 'startup_floor' },
  welcome: { name: 'quorel', home: () => freshDataHome(), marker: '.welcome' },
  chat: { name: 'quorel', home: () => installedDataHome().home, marker: '.app-shell' },
};
// A/B: QUOREL_BASELINE_BIN (another build's program, named quorel) joins the same turns.
const baseline = process.env.QUOREL_BASELINE_BIN;
if (baseline) {
  kinds['welcome, baseline'] = { ...kinds.welcome, program: baseline };
  kinds['chat, baseline'] = { ...kinds.chat, program: baseline };
}
const appKinds = Object.keys(kinds).filter((k) => k !== 'floor');

// Launching through WebDriver adds its own session set-up, so each start is read off the
// process itself rather than timed around the launch.
// Nothing reaches the internet: the app's remote services point at a closed port.
async function measure(kind, withMemory) {
  const k = kinds[kind];
  const home = k.home ? k.home() : freshDataHome();
  const env = { XDG_DATA_HOME: home, ...offlineEnv };
  const app = kind === 'floor'
    ? await launch({ env, program: k.program, ready: () => document.readyState === 'complete' })
    : await launch({ env, program: k.program ?? binary });
  const pid = pidOf(k.name, `XDG_DATA_HOME=${home}`);
  const started = startedAtMs(pid);
  const paint = (await app.waitFor(firstPaint)) - started;
  const usable = k.marker ? (await app.waitFor(screenShown, 30000, k.marker)) - started : paint;
  let rss;
  if (withMemory) {
    await new Promise((r) => setTimeout(r, 3000));
    rss = rssKiB(pid) + children(pid).reduce((sum, c) => sum + rssKiB(c), 0);
  }
  await app.close();
  return { paint, usable, rss };
}

const median = (v) => {
  const s = [...v].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const order = Object.keys(kinds);
const runs = Object.fromEntries(order.map((k) => [k, []]));
for (let i = 0; i < rounds; i++) {
  const turn = [...order.slice(i % order.length), ...order.slice(0, i % order.length)];
  for (const kind of turn) runs[kind].push(await measure(kind, i === rounds - 1));
}
const fmt = (v) => v.map((x) => x.toFixed(0)).join(', ');
const med = (kind, field) => median(runs[kind].map((r) => r[field]));
for (const kind of order) console.log(`${kind}: first paint (ms) ${fmt(runs[kind].map((r) => r.paint))}; median ${med(kind, 'paint').toFixed(0)}`);
for (const kind of appKinds) {
  console.log(`${kind}: first screen in the page (ms) ${fmt(runs[kind].map((r) => r.usable))}; median ${med(kind, 'usable').toFixed(0)}`);
}
const floorPaint = med('floor', 'paint');
for (const kind of appKinds) {
  console.log(`${kind}: first paint / floor ${(med(kind, 'paint') / floorPaint).toFixed(2)}; first screen / floor first paint ${(med(kind, 'usable') / floorPaint).toFixed(2)}`);
}
const floorRss = runs.floor.at(-1).rss;
for (const kind of appKinds) {
  const rss = runs[kind].at(-1).rss;
  console.log(`${kind}: idle RSS with web processes ${(rss / 1024).toFixed(1)} MiB, floor ${(floorRss / 1024).toFixed(1)} MiB, ratio ${(rss / floorRss).toFixed(2)}`);
}
