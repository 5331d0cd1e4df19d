// Start-up against its floor: the app and bench/startup_floor.c (a plain GTK + WebKitGTK
// window painting a tiny page) are launched in turns, ten rounds, the first of each round
// alternating, and measured the same way: process start to the page's first paint, read off
// the process and the page's own paint timing. The app's "usable" time is when its first
// screen (welcome or chat) is in the page, polled in the page itself. Figures are medians and
// the app's ratios to the floor. Resident memory is read once idle, for both.
// Run: tests/e2e/run.sh scripts/measure-startup.mjs build/quorel  (with build/bench/startup_floor built)
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { launch, freshDataHome, binary } from '../tests/e2e/lib.mjs';

const floorProgram = process.env.QUOREL_FLOOR_BIN ?? join(dirname(binary), 'bench', 'startup_floor');
if (!existsSync(floorProgram)) throw new Error(`no floor program at ${floorProgram}: ninja -C build startup_floor`);
const rounds = Number(process.env.ROUNDS ?? 10);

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
const screenShown = () => (document.querySelector('.welcome, .chat, .chat-view') ? performance.timeOrigin + performance.now() : false);

// Launching through WebDriver adds its own session set-up, so each start is read off the
// process itself rather than timed around the launch.
async function measure(kind, withMemory) {
  const home = freshDataHome();
  const env = { XDG_DATA_HOME: home };
  const app = kind === 'floor'
    ? await launch({ env, program: floorProgram, ready: () => document.readyState === 'complete' })
    : await launch({ env });
  const pid = pidOf(kind === 'floor' ? 'startup_floor' : 'quorel', `XDG_DATA_HOME=${home}`);
  const started = startedAtMs(pid);
  const paint = (await app.waitFor(firstPaint)) - started;
  const usable = kind === 'floor' ? paint : (await app.waitFor(screenShown, 30000)) - started;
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

const runs = { floor: [], quorel: [] };
for (let i = 0; i < rounds; i++) {
  const order = i % 2 === 0 ? ['floor', 'quorel'] : ['quorel', 'floor'];
  for (const kind of order) runs[kind].push(await measure(kind, i === rounds - 1));
}
const fmt = (v) => v.map((x) => x.toFixed(0)).join(', ');
for (const kind of ['floor', 'quorel']) {
  console.log(`${kind}: first paint (ms) ${fmt(runs[kind].map((r) => r.paint))}; median ${median(runs[kind].map((r) => r.paint)).toFixed(0)}`);
}
console.log(`quorel: first screen in the page (ms) ${fmt(runs.quorel.map((r) => r.usable))}; median ${median(runs.quorel.map((r) => r.usable)).toFixed(0)}`);
const floorPaint = median(runs.floor.map((r) => r.paint));
console.log(`first paint, quorel / floor: ${(median(runs.quorel.map((r) => r.paint)) / floorPaint).toFixed(2)}`);
console.log(`first screen, quorel / floor first paint: ${(median(runs.quorel.map((r) => r.usable)) / floorPaint).toFixed(2)}`);
const floorRss = runs.floor.at(-1).rss;
const appRss = runs.quorel.at(-1).rss;
console.log(`idle RSS with web processes: floor ${(floorRss / 1024).toFixed(1)} MiB, quorel ${(appRss / 1024).toFixed(1)} MiB, ratio ${(appRss / floorRss).toFixed(2)}`);
