// The message view in the real window: a long Markdown reply (headings, lists, a table, code,
// a quote, a task list) in French and in English, with screenshots to look at
// ($E2E_SHOTS, default: the system's temporary folder).
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { installedDataHome, launch, offlineEnv, seedSetting, seedThread } from './lib.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const shots = process.env.E2E_SHOTS || tmpdir();
let app;
after(async () => app?.close());

async function openWith(lang) {
  const { home, data } = installedDataHome();
  seedThread(data, lang === 'fr' ? 'Déménagement' : 'Moving', 2, join(here, 'fixtures', `long_reply_${lang}.md`));
  seedSetting(data, 'ui_lang', lang);
  app = await launch({ env: { XDG_DATA_HOME: home, LANG: 'C.UTF-8', ...offlineEnv } });
  await app.waitFor(() => !!document.querySelector('.message-assistant .md table'), 20000);
  // Let the start-up toasts (no server in this data folder) go before the picture.
  await app.run(() => document.querySelectorAll('.toast-close').forEach((b) => b.click()));
  await new Promise((r) => setTimeout(r, 600));
}

for (const lang of ['fr', 'en']) {
  test(`a long Markdown reply renders in ${lang === 'fr' ? 'French' : 'English'}`, async () => {
    await openWith(lang);
    const shape = await app.run(() => {
      const md = document.querySelector('.message-assistant .md');
      return {
        headings: md.querySelectorAll('h1, h2').length,
        rows: md.querySelectorAll('tbody tr').length,
        code: md.querySelector('pre code')?.textContent ?? '',
        tasks: md.querySelectorAll('input[type="checkbox"]').length,
        links: [...md.querySelectorAll('a.md-link')].map((a) => a.textContent),
        images: md.querySelectorAll('img').length,
        text: md.querySelector('p').textContent,
        inline: md.querySelectorAll('p code')[0]?.textContent ?? '',
      };
    });
    const s = shape.ok;
    assert.equal(s.headings, 5);
    assert.equal(s.rows, 3);
    assert.equal(s.tasks, 3);
    assert.equal(s.images, 0);
    assert.equal(s.links.length, 1);
    assert.match(s.code, /sum\(/);
    if (lang === 'fr') {
      assert.match(s.text, /stress ! Il tient/);
      assert.equal(s.inline, 'total = 20');
      assert.equal(s.links[0], 'https://www.service-public.fr/particuliers');
    } else {
      assert.match(s.text, /stress! It fits/);
    }
    await app.screenshot(join(shots, `chat-long-reply-${lang}.png`));
    await app.run(() => (document.querySelector('.thread').scrollTop = 0));
    await new Promise((r) => setTimeout(r, 200));
    await app.screenshot(join(shots, `chat-long-reply-${lang}-top.png`));
    await app.close();
    app = null;
  });
}
