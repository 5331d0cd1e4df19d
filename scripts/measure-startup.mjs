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

const runs = [];
for (let i = 0; i < 5; i++) {
  const launchedAt = Date.now();
  const app = await launch({ env: { XDG_DATA_HOME: freshDataHome() } });
  const paint = await app.waitFor(() => {
    const e = performance.getEntriesByType('paint').find((p) => p.name === 'first-paint' || p.name === 'first-contentful-paint');
    return e ? performance.timeOrigin + e.startTime : false;
  });
  runs.push(paint - launchedAt);
  if (i === 4) {
    await new Promise((r) => setTimeout(r, 3000));
    const pid = Number(execFileSync('pgrep', ['-n', '-x', 'quorel']).toString().trim());
    const own = rssKiB(pid);
    const web = children(pid).reduce((sum, c) => sum + rssKiB(c), 0);
    console.log(`idle RSS: app ${(own / 1024).toFixed(1)} MiB, app + web processes ${((own + web) / 1024).toFixed(1)} MiB`);
  }
  await app.close();
}
runs.sort((a, b) => a - b);
console.log(`launch to first paint (ms), 5 runs: ${runs.map((r) => r.toFixed(0)).join(', ')}; median ${runs[2].toFixed(0)}`);
