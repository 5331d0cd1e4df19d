// The sentence a person reads when the engine fails, in the real window against the scripted
// test double of the inference server, in French and in English: a reply with no text, a bare
// HTTP 500, and a model file the server cannot read (cut short) at the model's start; files that
// cannot be attached, named, in the interface language (screenshots in $E2E_SHOTS).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pagesSharingOneStream } from './hostile_pdf.mjs';
import { installedDataHome, launch, offlineEnv, seedSetting } from './lib.mjs';

const TEXTS = {
  fr: {
    newChat: 'Nouvelle discussion',
    empty: 'Le modèle n’a renvoyé aucune réponse. Réessayez, ou changez de modèle.',
    failed: 'Le moteur local a échoué sur cette demande. Réessayez.',
    damaged: 'Le fichier du modèle est endommagé ou incomplet : le moteur ne peut pas le lire. Supprimez ce modèle dans Modèles, puis téléchargez-le de nouveau.',
    emptyFile: '«\u00a0vide.txt\u00a0» est vide : il n’y a rien à lire.',
    scanned: '«\u00a0rapport.pdf\u00a0» ne contient aucun texte à lire (un document scanné\u00a0?).',
    notWord: '«\u00a0lettre.docx\u00a0» n’est pas un document Word lisible (endommagé, ou un autre format sous le nom .docx). Enregistrez-le de nouveau en .docx, ou joignez un PDF.',
  },
  en: {
    newChat: 'New chat',
    empty: 'The model returned no reply. Try again, or choose another model.',
    failed: 'The local engine failed on this request. Try again.',
    damaged: 'The model file is damaged or incomplete: the engine cannot read it. Delete this model in Models, then download it again.',
    emptyFile: '“vide.txt” is empty: there is nothing to read.',
    scanned: '“rapport.pdf” has no text to read (a scanned document?).',
    notWord: '“lettre.docx” is not a readable Word document (damaged, or another format named .docx). Save it again as .docx, or attach a PDF.',
  },
};

/** The app on a data folder with one model, in `lang`; every toast shown is kept after it goes. */
async function start(t, lang, env) {
  const seeded = installedDataHome();
  seedSetting(seeded.data, 'ui_lang', lang);
  const app = await launch({ env: { XDG_DATA_HOME: seeded.home, LANG: 'C.UTF-8', ...offlineEnv, ...env } });
  t.after(() => app.close());
  await app.scriptTimeout(120000);
  await app.waitFor(() => !!document.querySelector('.app-shell'), 30000);
  await app.run(() => {
    window.__toasts = [];
    const keep = () => {
      for (const e of document.querySelectorAll('.toast-message')) if (!window.__toasts.includes(e.textContent)) window.__toasts.push(e.textContent);
    };
    keep();
    new MutationObserver(keep).observe(document.body, { childList: true, subtree: true, characterData: true });
  });
  return app;
}

const toastShown = (app, text) =>
  app.waitFor((t) => window.__toasts.includes(t), 60000, text);
const toasts = async (app) => (await app.run(() => window.__toasts)).ok;

for (const lang of ['fr', 'en']) {
  test(`an empty reply and a bare HTTP 500 say what happened (${lang})`, async (t) => {
    const script = join(mkdtempSync(join(tmpdir(), 'quorel-told-')), 'script.json');
    writeFileSync(script, JSON.stringify([{ chunks: [' ', '\n', '  \n'] }, { status: 500 }]));
    const app = await start(t, lang, { LLAMA_FAKE_SCRIPT: script });
    await app.waitFor(async () => (await window.__QUOREL__.invoke('runtime_status')).ready, 60000);
    await app.click('.sidebar-action', TEXTS[lang].newChat);
    await app.waitFor(() => !!document.querySelector('.conv-row.active'));
    const sendReady = () => { const b = document.querySelector('.btn-send'); return !!b && !b.disabled && !b.classList.contains('is-stop'); };
    for (const [typed, sentence] of [['Bonjour, tu es là ?', TEXTS[lang].empty], ['Et maintenant ?', TEXTS[lang].failed]]) {
      await app.type('.composer-input', typed);
      await app.waitFor(sendReady, 30000);
      await app.key('.composer-input', 'Enter');
      await toastShown(app, sentence);
      await app.waitFor(() => !document.querySelector('.btn-send.is-stop'), 30000);
    }
    // One sentence per failure, and no advice about memory or a slow load.
    assert.deepEqual(await toasts(app), [TEXTS[lang].empty, TEXTS[lang].failed]);
  });
}

test('a model file cut short is told as a damaged file, in English', async (t) => {
  const log = join(mkdtempSync(join(tmpdir(), 'quorel-told-')), 'server.log');
  writeFileSync(log,
    "load_backend: loaded CPU backend from /app/bin/libggml-cpu.so\n" +
    "llama_model_load: error loading model: tensor 'token_embd.weight' data is not within the file bounds, model is corrupted or incomplete\n" +
    'llama_model_load_from_file_impl: failed to load model\n');
  const app = await start(t, 'en', { LLAMA_FAKE_LOG_FILE: log, LLAMA_FAKE_READY_MS: 'never', LLAMA_FAKE_EXIT_WHILE_LOADING_MS: '100' });
  // The start-up load of the model fails on both attempts of the Auto mode.
  await toastShown(app, TEXTS.en.damaged);
  const shown = await toasts(app);
  assert.ok(!shown.some((s) => /projector|GPU|CPU/.test(s)), JSON.stringify(shown));
});

for (const lang of ['fr', 'en']) {
  test(`files that cannot be attached are named and told in the interface language (${lang})`, async (t) => {
    const dir = mkdtempSync(join(tmpdir(), 'quorel-told-'));
    const files = { 'vide.txt': '', 'rapport.pdf': pagesSharingOneStream({ pages: 1, operations: 0 }), 'lettre.docx': 'pas une archive' };
    for (const [name, content] of Object.entries(files)) writeFileSync(join(dir, name), content);
    const app = await start(t, lang, {});
    // A drop while the model loads is left for later: wait for the model, as a person would.
    await app.waitFor(async () => (await window.__QUOREL__.invoke('runtime_status')).ready, 60000);
    await app.waitFor(() => !document.querySelector('.composer-model-chip.is-loading, .composer-loading'), 30000);
    await app.service('automation.drop', { paths: Object.keys(files).map((name) => join(dir, name)) });
    for (const sentence of [TEXTS[lang].emptyFile, TEXTS[lang].scanned, TEXTS[lang].notWord]) await toastShown(app, sentence);
    // Neither the native words nor the libraries' own reach the window.
    const shown = await toasts(app);
    assert.ok(!shown.some((s) => /fichier vide|extractible|docx invalide|archive format/i.test(s)), JSON.stringify(shown));
    if (process.env.E2E_SHOTS) await app.screenshot(join(process.env.E2E_SHOTS, `attach-failures-${lang}.png`));
  });
}
