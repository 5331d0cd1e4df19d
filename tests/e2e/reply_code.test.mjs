// Code in a reply and a reply cut short, in the real window, in French and in English, with
// screenshots to look at ($E2E_SHOTS, default: the system's temporary folder). A list item's
// fenced block keeps the sentence after it out of the code; a four-backtick block holding a
// three-backtick one, and a tilde block, are drawn as written; a loose numbered list counts on.
// Then a reply the engine's failure cut short stays, with "Continuer" and the engine's sentence.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { installedDataHome, launch, offlineEnv, pause, seedSetting, seedThread } from './lib.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const shots = process.env.E2E_SHOTS || tmpdir();
let app;

const TEXTS = {
  fr: { resume: 'Continuer la réponse', stopped: 'Le moteur local s’est arrêté. Relancez une réponse.', after: 'Puis lancez le serveur !' },
  en: { resume: 'Continue reply', stopped: 'The local engine stopped. Try the reply again.', after: 'Puis lancez le serveur!' },
};

for (const lang of ['fr', 'en']) {
  test(`code blocks and a cut reply in ${lang === 'fr' ? 'French' : 'English'}`, async (t) => {
    const { home, data } = installedDataHome();
    seedThread(data, lang === 'fr' ? 'Code' : 'Code sample', 2, join(here, 'fixtures', 'code_reply.md'));
    seedSetting(data, 'ui_lang', lang);
    app = await launch({ env: { XDG_DATA_HOME: home, LANG: 'C.UTF-8', ...offlineEnv } });
    t.after(async () => {
      await app?.close();
      app = null;
    });
    await app.waitFor(() => !!document.querySelector('.message-assistant .md pre'), 20000);
    await app.run(() => document.querySelectorAll('.toast-close').forEach((b) => b.click()));
    await pause(600);

    const shape = (await app.run(() => {
      const md = document.querySelector('.message-assistant .md');
      const lists = [...md.querySelectorAll('ol')];
      return {
        code: [...md.querySelectorAll('pre code')].map((c) => c.textContent),
        secondItem: lists[0].querySelectorAll(':scope > li')[1].textContent.trim(),
        lists: lists.map((ol) => [ol.getAttribute('start'), ol.querySelectorAll(':scope > li').length]),
        inline: md.querySelector('p code')?.textContent ?? '',
        links: [...md.querySelectorAll('a.md-link[href]')].map((a) => a.getAttribute('href')),
        fences: (() => {
          const prose = md.cloneNode(true);
          prose.querySelectorAll('pre').forEach((pre) => pre.remove());
          return prose.textContent.includes('```') || prose.textContent.includes('~~~');
        })(),
      };
    })).ok;
    assert.deepEqual(shape.code, [
      'npm install\n',
      '```js\nconst ok = a?b:c;\n\nconsole.log("Fin!Oui");\n```\n',
      'def lien():\n    return (https://x.fr/y)\n',
    ]);
    assert.ok(shape.secondItem.endsWith(TEXTS[lang].after), shape.secondItem);
    assert.equal(shape.fences, false, 'no fence shows outside the code');
    assert.deepEqual(shape.lists, [[null, 2], [null, 3]]);
    assert.equal(shape.inline, 'npm run dev:watch');
    assert.deepEqual(shape.links, ['https://localhost.example/app']);
    await app.run(() => (document.querySelector('.thread').scrollTop = 0));
    await pause(200);
    await app.screenshot(join(shots, `reply-code-${lang}.png`));
    await app.run(() => (document.querySelector('.thread').scrollTop = 1e6));
    await pause(200);
    await app.screenshot(join(shots, `reply-code-${lang}-end.png`));

    // The engine fails during the next reply, having kept what it streamed.
    const conversation = (await app.run(() => document.querySelector('.conv-row.active').dataset.conversationId)).ok;
    await app.run(async (id) => {
      const post = (event, payload) => window.webkit.messageHandlers.quorel.postMessage(
        JSON.stringify({ kind: 'service', name: 'automation.emit', args: { event, payload } }));
      const ids = { conversation_id: id, message_id: 'cut-reply' };
      await post('chat:start', { ...ids, content: '' });
      await post('chat:token', { ...ids, token: 'Pour finir, il reste à' });
      await post('chat:error', { ...ids, error: "le moteur s'est arrêté. Relancez une réponse.", content: 'Pour finir, il reste à...', truncated: true });
    }, conversation);
    await app.waitFor(() => !!document.querySelector('.message-assistant[data-message-id="cut-reply"] .message-resume'), 10000);
    const cut = (await app.run(() => ({
      text: document.querySelector('.message-assistant[data-message-id="cut-reply"] .md').textContent,
      resume: document.querySelector('.message-assistant[data-message-id="cut-reply"] .message-resume').getAttribute('aria-label'),
      toasts: [...document.querySelectorAll('.toast-message')].map((t) => t.textContent),
    }))).ok;
    assert.equal(cut.text, 'Pour finir, il reste à...');
    assert.equal(cut.resume, TEXTS[lang].resume);
    assert.deepEqual(cut.toasts, [TEXTS[lang].stopped]);
    await app.run(() => (document.querySelector('.thread').scrollTop = 1e6));
    await pause(300);
    await app.screenshot(join(shots, `reply-cut-${lang}.png`));
  });
}
