// Opening a conversation of 2,000 messages (each reply a long Markdown text) against one of 20
// short messages, in the real window, same run: from the click to its first messages painted;
// and the longest frame after the paint within 4 s of the click (what a click or a keystroke
// then waits at most).
// Run by hand: E2E_SEED=build/tests/quorel_e2e_seed E2E_FAKE_SERVER=build/tests/fakes/llama-server \
//   bash tests/e2e/run.sh bench/page/thread_open.bench.mjs build/quorel
// BENCH_OPENS sets the opens of each (default 5). Figures only, printed as ratios; no assertion.
import { test } from 'node:test';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { installedDataHome, launch, offlineEnv, seedCrowd, seedThread } from '../../tests/e2e/lib.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const reply = join(here, '../../tests/e2e/fixtures/long_reply_fr.md');
const OPENS = Number(process.env.BENCH_OPENS || 5);
const WATCH_MS = 4000;

// Clicks the row of `cid`; resolves the time from the click to its first messages painted (the
// long thread's user messages read "Question …", the generated ones do not) and the longest frame
// after it until `watchMs` after the click.
const openTimed = (app, id, long) => app.run((cid, wantQuestion, watchMs) => new Promise((resolve) => {
  const t0 = performance.now();
  const row = document.querySelector(`.conv-row[data-conversation-id="${cid}"] .conv-select`);
  if (!row) throw new Error(`no row drawn for ${cid}`);
  row.click();
  let painted = 0;
  let longest = 0;
  let previous = t0;
  const tick = (now) => {
    if (painted) longest = Math.max(longest, now - previous);
    previous = now;
    if (!painted) {
      const views = [...document.querySelectorAll('.message')];
      const shown = views.length > 0 && views.some((v) => v.textContent.includes('Question')) === wantQuestion;
      if (shown && document.querySelector('.conv-row.active')?.dataset.conversationId === cid) {
        return requestAnimationFrame(() => requestAnimationFrame((at) => {
          painted = at - t0;
          previous = at;
          requestAnimationFrame(tick);
        }));
      }
    }
    if (now - t0 > watchMs) return resolve({ painted, longest });
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
}), id, long, WATCH_MS);

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ratio = (x, y) => (y > 0 ? (x / y).toFixed(2) : 'n/a');

test('opening 2,000 messages beside 20', async () => {
  const { home, data } = installedDataHome();
  seedCrowd(data, 10, 20);
  const longId = seedThread(data, 'Longue discussion', 2000, reply);
  const app = await launch({ env: { XDG_DATA_HOME: home, LANG: 'C.UTF-8', ...offlineEnv } });
  try {
    await app.scriptTimeout(120000);
    await app.waitFor((id) => !!document.querySelector(`.conv-row[data-conversation-id="${id}"]`), 60000, longId);
    const shortId = (await app.run((skip) => [...document.querySelectorAll('.conv-row')]
      .map((r) => r.dataset.conversationId).find((id) => id !== skip), longId)).ok;
    const opens = { long: [], short: [] };
    const opened = async (id, long) => {
      const r = await openTimed(app, id, long);
      if (r.error) throw new Error(r.error);
      return r.ok;
    };
    for (let run = 0; run < OPENS; run++) {
      opens.short.push(await opened(shortId, false));
      opens.long.push(await opened(longId, true));
    }
    const of = (list, key) => median(list.map((o) => o[key]));
    const figures = (list) => `painted ${of(list, 'painted').toFixed(0)} ms, longest frame after it ${of(list, 'longest').toFixed(0)} ms`;
    console.log(`open long: ${figures(opens.long)}; open 20 messages: ${figures(opens.short)} (medians of ${OPENS})`);
    console.log(`open 2,000 messages / open 20: painted ${ratio(of(opens.long, 'painted'), of(opens.short, 'painted'))}x (goal 2x), ` +
      `longest frame after the paint ${ratio(of(opens.long, 'longest'), of(opens.short, 'longest'))}x`);
  } finally {
    await app.close();
  }
});
