// A projector the server refuses to load, in the real window: the toast says what happens
// next (the projector is fetched again at the model's next start), in French and in English.
// Screenshots go to $E2E_SHOTS (default: the system's temporary folder).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { installedDataHome, launch, offlineEnv, seedSetting, until } from './lib.mjs';

const shots = process.env.E2E_SHOTS || tmpdir();
const SENTENCES = {
  fr: 'Projecteur vision manquant ou refusé par le moteur. Quorel le télécharge de nouveau au prochain démarrage du modèle. Réessayez.',
  en: 'Vision projector missing or refused by the engine. Quorel downloads it again at the model’s next start. Try again.',
};
let app;

for (const lang of ['fr', 'en']) {
  test(`the refused projector's toast (${lang})`, async () => {
    const { home, data } = installedDataHome();
    // A catalog vision model with its projector, as a download leaves them.
    const model = join(data, 'models', 'gemma-4-E2B-it-Q4_0.gguf');
    writeFileSync(model, 'GGUF');
    writeFileSync(join(data, 'models', 'mmproj-gemma-4-E2B-it-Q8_0.gguf'), 'GGUF');
    seedSetting(data, 'ui_lang', lang);
    const log = join(mkdtempSync(join(tmpdir(), 'quorel-vision-')), 'server.log');
    writeFileSync(log, "clip_model_loader: failed to load model\nfailed to load multimodal model, 'tiny-mmproj.gguf'\n");
    app = await launch({
      env: {
        XDG_DATA_HOME: home, LANG: 'C.UTF-8', ...offlineEnv,
        LLAMA_FAKE_LOG_FILE: log, LLAMA_FAKE_READY_MS: 'never', LLAMA_FAKE_EXIT_WHILE_LOADING_MS: '100',
      },
    });
    try {
      // Both files are in place: recording the model needs no network.
      const recorded = await app.invoke('download_model', { catalogId: 'gemma4-e2b-q4' });
      assert.ok(!recorded.error, String(recorded.error));
      // The page reads the models list at start: reload it.
      await app.run(() => { window.__reloading = true; setTimeout(() => location.reload(), 0); return true; });
      // "Use" on the vision model's row in Models.
      await app.waitFor(() => !window.__reloading && !!document.querySelector('.sidebar-footer .sidebar-action'), 30000);
      await app.click('.sidebar-footer .sidebar-action');
      await app.click('.settings-nav-item', lang === 'fr' ? 'Modèles' : 'Models');
      await app.waitFor(() => !!document.querySelector('.btn-model.primary') && !document.querySelector('.btn-model.is-busy'), 30000);
      await app.click('.btn-model.primary', lang === 'fr' ? 'Utiliser' : 'Use');
      await app.waitFor((t) => [...document.querySelectorAll('.toast-message')].some((e) => e.textContent === t), 30000, SENTENCES[lang]);
      // The catalog projector the server refused is gone: the next start fetches it again.
      await until('the refused projector removed', () => !existsSync(join(data, 'models', 'mmproj-gemma-4-E2B-it-Q8_0.gguf')), 30000);
      await app.screenshot(join(shots, `vision-refused-${lang}.png`));
    } finally {
      await app.close();
      app = null;
    }
  });
}
