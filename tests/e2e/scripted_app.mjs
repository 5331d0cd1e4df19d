// The app of one window test on the scripted test double of the inference server: a data folder
// with one model and the given settings, the double playing `script` and recording every request
// it gets, the model ready, and every toast shown kept after it has gone.
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { installedDataHome, launch, offlineEnv, seedSetting } from './lib.mjs';

/** Closed at the test's end (the driver runs one test at a time). */
export async function scriptedApp(t, script, { env = {}, settings = {} } = {}) {
  const seeded = installedDataHome();
  for (const [key, value] of Object.entries(settings)) seedSetting(seeded.data, key, value);
  const scriptFile = join(seeded.home, 'script.json');
  writeFileSync(scriptFile, JSON.stringify(script));
  const recordFile = join(seeded.home, 'record.jsonl');
  const app = await launch({
    env: { XDG_DATA_HOME: seeded.home, LANG: 'C.UTF-8', ...offlineEnv, LLAMA_FAKE_SCRIPT: scriptFile, LLAMA_FAKE_RECORD: recordFile, ...env },
  });
  t.after(() => app.close());
  await app.scriptTimeout(120000);
  await app.waitFor(() => !!document.querySelector('.app-shell'), 30000);
  await app.waitFor(async () => (await window.__QUOREL__.invoke('runtime_status')).ready, 60000);
  await app.run(() => {
    window.__toasts = [];
    new MutationObserver(() => {
      for (const e of document.querySelectorAll('.toast-message')) if (!window.__toasts.includes(e.textContent)) window.__toasts.push(e.textContent);
    }).observe(document.body, { childList: true, subtree: true, characterData: true });
  });
  const recorded = () => {
    try {
      return readFileSync(recordFile, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
    } catch {
      return [];
    }
  };
  return { app, seeded, recorded, streamed: () => recorded().filter((r) => r.event === 'chat' && r.body.stream) };
}

/** Every toast the app has shown, in order. */
export const toastsShown = async (app) => (await app.run(() => window.__toasts)).ok;
