// Measures the time from launching the app to the page's first paint, and the resident memory
// once idle (no servers). Run: tests/e2e/run.sh scripts/measure-startup.mjs build/quorel
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { launch, freshDataHome } from '../tests/e2e/lib.mjs';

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

// The app process of this run: the one whose data folder is `home` (other apps may run).
function appPid(home) {
  const pids = execFileSync('pgrep', ['-x', 'quorel']).toString().trim().split('\n').map(Number);
  return pids.find((p) => {
    try {
      return readFileSync(`/proc/${p}/environ`, 'utf8').split('\0').includes(`XDG_DATA_HOME=${home}`);
    } catch {
      return false;
    }
  });
}

// When the process was started, in epoch milliseconds (10 ms resolution), from /proc.
function startedAtMs(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const ticks = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19]);
  const bootSeconds = Number(readFileSync('/proc/stat', 'utf8').match(/^btime (\d+)$/m)[1]);
  const hz = Number(execFileSync('getconf', ['CLK_TCK']).toString().trim());
  return (bootSeconds + ticks / hz) * 1000;
}

// Launching through WebDriver adds its own session set-up, so the start is read off the
// process itself rather than timed around the launch.
const runs = [];
for (let i = 0; i < 5; i++) {
  const home = freshDataHome();
  const app = await launch({ env: { XDG_DATA_HOME: home } });
  const pid = appPid(home);
  const paint = await app.waitFor(() => {
    const e = performance.getEntriesByType('paint').find((p) => p.name === 'first-paint' || p.name === 'first-contentful-paint');
    return e ? performance.timeOrigin + e.startTime : false;
  });
  runs.push(paint - startedAtMs(pid));
  if (i === 4) {
    await new Promise((r) => setTimeout(r, 3000));
    const own = rssKiB(pid);
    const web = children(pid).reduce((sum, c) => sum + rssKiB(c), 0);
    console.log(`idle RSS: app ${(own / 1024).toFixed(1)} MiB, app + web processes ${((own + web) / 1024).toFixed(1)} MiB`);
  }
  await app.close();
}
runs.sort((a, b) => a - b);
console.log(`process start to first paint (ms), 5 runs: ${runs.map((r) => r.toFixed(0)).join(', ')}; median ${runs[2].toFixed(0)}`);
