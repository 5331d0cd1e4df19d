// The page's speed in the real window, on a data folder of 200 conversations over three years,
// 20 projects and 50 folder roots of 50,000 files (filled by screens_bench_data):
//   - each sheet, from a click in the settings navigation to its content painted;
//   - the statistics sheet drawing three years ("all") from the click on the range;
//   - the search popup, from its request going out (220 ms after the last keystroke) to the
//     results on screen.
// Run by hand: bash tests/e2e/run.sh bench/page/screens_window.bench.mjs build/quorel
// Figures are printed as diagnostics; nothing here asserts a time.
import { test, before, after } from 'node:test';
import { execFileSync } from 'node:child_process';
import { dirname, join } from 'node:path';
import { binary, freshDataHome, launch } from '../../tests/e2e/lib.mjs';

let app;
const RUNS = 5;

before(async () => {
  const dataHome = freshDataHome();
  execFileSync(join(dirname(binary), 'bench', 'screens_bench_data'), [dataHome], { stdio: 'inherit' });
  app = await launch({ env: { XDG_DATA_HOME: dataHome } });
  await app.waitFor(() => !!document.querySelector('.app-shell'), 60000);
});
after(async () => app?.close());

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fmt = (xs) => `median ${median(xs).toFixed(1)} ms, max ${Math.max(...xs).toFixed(1)} ms (${xs.length} runs)`;

// In the page: click, then wait until `marker` matches and two frames have passed.
const timedClick = (clickSelector, clickText, marker, minCount) => app.run((cs, ct, m, n) => new Promise((resolve) => {
  const target = [...document.querySelectorAll(cs)].find((e) => ct === null || e.textContent.includes(ct));
  const t0 = performance.now();
  target.click();
  const check = () => {
    if (document.querySelectorAll(m).length >= n) {
      requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now() - t0)));
    } else requestAnimationFrame(check);
  };
  check();
}), clickSelector, clickText, marker, minCount);

test('sheets open', async (t) => {
  await app.click('.sidebar-footer .sidebar-action');
  await app.waitFor(() => !!document.querySelector('.settings-nav-slot:not(.is-collapsed)'));
  const sheets = [
    ['Général', '.settings-shell .settings-toggle', 1],
    ['Assistant', '.settings-slider', 1],
    ['Personnalisation', '.settings-shell .settings-toggle', 4],
    ['Modèles', '.model-row', 1],
    ['Sources', '.sources-root-card', 4], // the cards near the view are drawn
    ['Statistiques', '.stats-heat-cell', 7],
  ];
  const counts = await app.invoke('list_conversations');
  t.diagnostic(`conversations listed: ${counts.ok?.length}`);
  // What one command costs on this machine at this moment, to read the figures against.
  const trip = await app.run(async () => {
    const times = [];
    for (let i = 0; i < 10; i++) {
      const t0 = performance.now();
      await window.__QUOREL__.invoke('runtime_status', {});
      times.push(performance.now() - t0);
    }
    return times.sort((a, b) => a - b)[5];
  });
  t.diagnostic(`one command round trip (runtime_status): median ${trip.ok.toFixed(1)} ms`);
  for (const [label, marker, n] of sheets) {
    const times = [];
    for (let i = 0; i < RUNS; i++) {
      // Start from another sheet each time, so that this one mounts afresh.
      const other = label === 'Général' ? 'Assistant' : 'Général';
      await timedClick('.settings-nav-item', other, other === 'Général' ? '.settings-shell .settings-toggle' : '.settings-slider', 1);
      const r = await timedClick('.settings-nav-item', label, marker, n);
      times.push(r.ok);
    }
    t.diagnostic(`${label}: ${fmt(times)}`);
  }
});

test('statistics draw three years', async (t) => {
  await timedClick('.settings-nav-item', 'Statistiques', '.stats-heat-cell', 7);
  const times = [];
  for (let i = 0; i < RUNS; i++) {
    await app.click('.stats-date-btn');
    await app.waitFor(() => !!document.querySelector('.stats-date-menu'));
    await app.click('.stats-date-presets button', '7 jours');
    await app.waitFor(() => document.querySelectorAll('.stats-heat-cell:not(.empty)').length <= 7 + 5);
    await app.click('.stats-date-btn');
    await app.waitFor(() => !!document.querySelector('.stats-date-menu'));
    const r = await timedClick('.stats-date-presets button', 'Depuis le début', '.stats-heat .stats-heat-cell:not(.empty)', 1000);
    times.push(r.ok);
  }
  const days = await app.run(() => document.querySelectorAll('.stats-heat .stats-heat-cell:not(.empty)').length);
  // The native part alone: the same request without drawing.
  const request = await app.run(async () => {
    const times = [];
    for (let i = 0; i < 5; i++) {
      const t0 = performance.now();
      await window.__QUOREL__.invoke('get_usage_stats', { range: 'all', start: null, end: null });
      times.push(performance.now() - t0);
    }
    return times.sort((a, b) => a - b)[2];
  });
  t.diagnostic(`the request alone (get_usage_stats "all"): median ${request.ok.toFixed(1)} ms`);
  t.diagnostic(`three years (${days.ok} days drawn, request included): ${fmt(times)}`);
});

test('search popup results', async (t) => {
  const probe = await app.invoke('search_sources', { query: 'projet', limit: 24, offset: 0, scope: 'all', projectId: null });
  if (probe.error !== undefined) {
    t.skip(`search_sources unavailable: ${probe.error}`);
    return;
  }
  const times = [];
  for (const [i, q] of ['projet', 'budget', 'rapport', 'serveur', 'voyage'].entries()) {
    const r = await app.run((query, n) => new Promise((resolve) => {
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'f', ctrlKey: true, bubbles: true }));
      setTimeout(() => {
        const input = document.querySelector('.search-popup input');
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, `${query} `.repeat(n + 1).trim());
        input.dispatchEvent(new Event('input', { bubbles: true }));
        const requestAt = performance.now() + 220;
        const check = () => {
          const title = document.querySelector('.search-popup-section:last-child .sources-section-title')?.textContent ?? '';
          if (document.querySelector('.search-popup .sources-hit:not(.is-pinned)') && !/…/.test(title)) {
            requestAnimationFrame(() => resolve(performance.now() - requestAt));
          } else requestAnimationFrame(check);
        };
        check();
      }, 100);
    }), q, i);
    times.push(r.ok);
    await app.run(() => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })));
  }
  t.diagnostic(`results on screen after the request went out: ${fmt(times)}`);
});
