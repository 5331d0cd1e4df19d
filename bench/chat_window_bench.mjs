// Speed of the chat screen in the real window (run by hand, under the machine-wide lock):
//   E2E_SEED=build/tests/quorel_e2e_seed E2E_FAKE_SERVER=build/tests/fakes/llama-server \
//     flock /tmp/quorel-llama.lock tests/e2e/run.sh bench/chat_window_bench.mjs build/quorel
// Reports: the time a 1,000-message conversation takes to open and render; the longest main-
// thread task while a reply streams at 100 tokens/s; the page's rendering work per token over
// the first and the last 1,000 tokens of an 8,000-token reply. Figures only, no assertion.
import { test, after, before } from 'node:test';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { installedDataHome, launch, offlineEnv, seedThread } from '../tests/e2e/lib.mjs';

const here = dirname(fileURLToPath(import.meta.url));
let app;
let longId;
before(async () => {
  const { home, data } = installedDataHome();
  seedThread(data, 'Petite', 2, join(here, '../tests/e2e/fixtures/long_reply_fr.md'));
  longId = seedThread(data, 'Mille messages', 1000, join(here, '../tests/e2e/fixtures/long_reply_fr.md'));
  app = await launch({ env: { XDG_DATA_HOME: home, LANG: 'C.UTF-8', ...offlineEnv } });
  await app.scriptTimeout(900000);
  await app.waitFor(() => document.querySelectorAll('.conv-row').length === 2, 20000);
});
after(async () => app?.close());

test('a conversation of 1,000 messages opens and renders', async (t) => {
  const read = await app.run(async (id) => {
    const t0 = performance.now();
    await window.__QUOREL__.invoke('list_messages', { conversationId: id });
    return performance.now() - t0;
  }, longId);
  t.diagnostic(`list_messages alone (native read and transfer of 1,000 messages): ${Math.round(read.ok)} ms`);
  for (let run = 0; run < 3; run++) {
    await app.run(() => [...document.querySelectorAll('.conv-row')].find((r) => r.textContent.includes('Petite')).querySelector('.conv-select').click());
    await app.waitFor(() => document.querySelectorAll('.message').length === 2);
    // The native read alone, just before, so that the page's own share of the open shows.
    const alone = (await app.run(async (id) => {
      const t0 = performance.now();
      await window.__QUOREL__.invoke('list_messages', { conversationId: id });
      return performance.now() - t0;
    }, longId)).ok;
    const r = await app.run((id) => new Promise((resolve) => {
      const t0 = performance.now();
      document.querySelector(`.conv-row[data-conversation-id="${id}"] .conv-select`).click();
      const check = () => {
        const shown = document.querySelectorAll('.message').length;
        if (shown > 2 && document.querySelector('.thread').scrollTop > 0) {
          requestAnimationFrame(() => requestAnimationFrame(() => resolve({ ms: performance.now() - t0, shown })));
        } else setTimeout(check, 0);
      };
      check();
    }), longId);
    t.diagnostic(`open 1,000 messages, run ${run + 1}: ${Math.round(r.ok.ms)} ms (${r.ok.shown} message views drawn; the read alone just before: ${Math.round(alone)} ms, the rest ${Math.round(r.ok.ms - alone)} ms)`);
  }
  // The same switch to a conversation of 2 messages, for the fixed part of an open.
  const small = await app.run(() => new Promise((resolve) => {
    const t0 = performance.now();
    [...document.querySelectorAll('.conv-row')].find((r) => r.textContent.includes('Petite')).querySelector('.conv-select').click();
    const check = () => (document.querySelectorAll('.message').length === 2
      ? requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now() - t0)))
      : setTimeout(check, 0));
    check();
  }));
  t.diagnostic(`open 2 messages (fixed part): ${Math.round(small.ok)} ms`);
});

test('streaming an 8,000-token reply: long tasks at 100 tokens/s and work per token', async (t) => {
  await app.click('.sidebar-action', 'Nouvelle discussion');
  await app.waitFor(() => document.querySelector('.conv-row.active .conv-title')?.textContent === 'Nouvelle conversation');
  const conv = (await app.run(() => document.querySelector('.conv-row.active').dataset.conversationId)).ok;
  // The page's per-token work: from the event reaching the page (a listener after the app's
  // own, whose store update React renders in a microtask) to the DOM change it causes.
  const r = await app.run((conversationId) => new Promise((resolve) => {
    const post = (event, payload) => window.webkit.messageHandlers.quorel.postMessage(
      JSON.stringify({ kind: 'service', name: 'automation.emit', args: { event, payload } }));
    const lat = [];
    let arrived = 0;
    const mo = new MutationObserver(() => {
      if (arrived) lat.push(performance.now() - arrived);
      arrived = 0;
    });
    window.__QUOREL__.listen('chat:token', () => (arrived = performance.now()));
    // Long tasks are counted over the paced part only: the reply streaming at 100 tokens/s.
    const longTasks = [];
    let observer = null;
    const longTaskSupported = (PerformanceObserver.supportedEntryTypes ?? []).includes('longtask');
    // Fallback probe: the largest gap between two turns of a zero-delay loop.
    let maxGap = 0;
    let last = performance.now();
    let probing = true;
    const ch = new MessageChannel();
    ch.port1.onmessage = () => {
      const now = performance.now();
      maxGap = Math.max(maxGap, now - last);
      last = now;
      if (probing) setTimeout(() => ch.port2.postMessage(0), 0);
    };
    const words = ['Le ', 'chat ', 'dort ', 'sur ', 'le ', 'canapé', '. ', '**Puis** ', 'il ', 'mange', '.\n\n', '- point ', 'un', '\n'];
    const n = 8000;
    const paced = 1000; // the last 1,000 tokens at 100 per second
    post('chat:start', { conversation_id: conversationId, message_id: 'bench-reply', content: '' }).then(async () => {
      await new Promise((res) => setTimeout(res, 50));
      mo.observe(document.querySelector('.thread'), { childList: true, subtree: true, characterData: true });
      for (let i = 0; i < n; i++) {
        if (i === n - paced) {
          if (longTaskSupported) {
            observer = new PerformanceObserver((l) => l.getEntries().forEach((e) => longTasks.push(e.duration)));
            observer.observe({ entryTypes: ['longtask'] });
          }
          last = performance.now();
          maxGap = 0;
          ch.port2.postMessage(0);
        }
        await post('chat:token', { conversation_id: conversationId, message_id: 'bench-reply', token: words[i % words.length] });
        if (i >= n - paced) await new Promise((res) => setTimeout(res, 10));
        else await new Promise((res) => setTimeout(res, 0));
      }
      probing = false;
      observer?.disconnect();
      mo.disconnect();
      const avg = (a) => a.reduce((x, y) => x + y, 0) / Math.max(1, a.length);
      resolve({
        first: avg(lat.slice(0, 1000)), last: avg(lat.slice(-1000)), samples: lat.length,
        longTaskSupported, longTasks: longTasks.length, longestTask: Math.max(0, ...longTasks), maxGap,
      });
    });
  }), conv);
  const s = r.ok;
  t.diagnostic(`per-token rendering work: first 1,000 tokens ${s.first.toFixed(2)} ms, last 1,000 tokens ${s.last.toFixed(2)} ms (ratio ${(s.last / s.first).toFixed(2)}; ${s.samples} samples)`);
  t.diagnostic(s.longTaskSupported
    ? `long tasks while streaming at 100 tokens/s: ${s.longTasks}, longest ${s.longestTask.toFixed(1)} ms`
    : `long-task entries not supported by this web view; largest main-thread gap at 100 tokens/s: ${s.maxGap.toFixed(1)} ms`);
});
