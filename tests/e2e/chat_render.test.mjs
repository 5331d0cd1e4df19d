// The message view in the real window: a long Markdown reply (headings, lists, tables, code,
// a quote, a task list, links, an image, a footnote) in French and in English, then replies as
// models write them (tag-like words, symbols, paths, a loose list), with screenshots to look at
// ($E2E_SHOTS, default: the system's temporary folder).
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { installedDataHome, launch, offlineEnv, pause, seedSetting, seedThread } from './lib.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const shots = process.env.E2E_SHOTS || tmpdir();
let app;
after(async () => app?.close());

async function openWith(lang, reply = `long_reply_${lang}.md`) {
  const { home, data } = installedDataHome();
  seedThread(data, lang === 'fr' ? 'Déménagement' : 'Moving', 2, join(here, 'fixtures', reply));
  seedSetting(data, 'ui_lang', lang);
  app = await launch({ env: { XDG_DATA_HOME: home, LANG: 'C.UTF-8', ...offlineEnv } });
  await app.waitFor(() => !!document.querySelector('.message-assistant .md table'), 20000);
  // Let the start-up toasts (no server in this data folder) go before the picture.
  await app.run(() => document.querySelectorAll('.toast-close').forEach((b) => b.click()));
  await pause(600);
}

for (const lang of ['fr', 'en']) {
  test(`a long Markdown reply renders in ${lang === 'fr' ? 'French' : 'English'}`, async () => {
    await openWith(lang);
    const shape = await app.run(() => {
      const md = document.querySelector('.message-assistant .md');
      const wide = md.querySelectorAll('table')[1];
      // A word drawn on more than one line was broken inside.
      const brokenWords = [...wide.querySelectorAll('th, td')].filter((cell) => {
        const range = document.createRange();
        range.selectNodeContents(cell);
        return range.getClientRects().length > 1;
      }).map((cell) => cell.textContent);
      const thread = document.querySelector('.thread');
      return {
        headings: md.querySelectorAll('h1, h2:not(.sr-only)').length,
        rows: md.querySelectorAll('tbody tr').length,
        code: md.querySelector('pre code')?.textContent ?? '',
        tasks: md.querySelectorAll('input[type="checkbox"]').length,
        links: [...md.querySelectorAll('a.md-link[href]')].map((a) => [a.textContent, a.getAttribute('href')]),
        images: md.querySelectorAll('img').length,
        text: md.querySelector('p').textContent,
        day: md.querySelectorAll('p')[md.querySelectorAll('p').length - 3].textContent,
        footnotes: md.querySelector('section.footnotes h2')?.textContent ?? '',
        inline: md.querySelectorAll('p code')[0]?.textContent ?? '',
        brokenWords,
        tableScrolls: wide.scrollWidth > wide.clientWidth + 20,
        threadScrolls: thread.scrollWidth > thread.clientWidth,
      };
    });
    const s = shape.ok;
    assert.equal(s.headings, 6);
    assert.equal(s.rows, 4);
    assert.equal(s.tasks, 3);
    assert.equal(s.images, 0);
    assert.match(s.code, /sum\(/);
    assert.deepEqual(s.brokenWords, []);
    assert.equal(s.tableScrolls, true, 'the wide table scrolls sideways inside the reply');
    assert.equal(s.threadScrolls, false, 'the thread itself never scrolls sideways');
    if (lang === 'fr') {
      assert.match(s.text, /stress ! Il tient/);
      assert.equal(s.inline, 'total = 20');
      assert.equal(s.day, 'Rendez-vous à 10:30, écran en 16:9 ! Attention : voir le site officiel et photo du camion1.');
      assert.equal(s.footnotes, 'Notes de bas de page');
      assert.deepEqual(s.links, [
        ['https://www.service-public.fr/particuliers', 'https://www.service-public.fr/particuliers'],
        ['le site officiel', 'https://www.service-public.fr/particuliers'],
        ['photo du camion', 'https://exemple.fr/camion.png'],
      ]);
    } else {
      assert.match(s.text, /stress! It fits/);
      assert.equal(s.day, 'Meet at 10:30, screen at 16:9!Careful: see the official site and truck photo1.');
      assert.equal(s.footnotes, 'Footnotes');
      assert.deepEqual(s.links.slice(-2), [
        ['the official site', 'https://www.gov.uk/moving'],
        ['truck photo', 'https://example.org/truck.png'],
      ]);
    }
    await app.screenshot(join(shots, `chat-long-reply-${lang}.png`));
    await app.run(() => document.querySelectorAll('.message-assistant .md table')[1].scrollIntoView({ block: 'center' }));
    await pause(200);
    await app.screenshot(join(shots, `chat-long-reply-${lang}-table.png`));
    await app.run(() => (document.querySelector('.thread').scrollTop = 0));
    await pause(200);
    await app.screenshot(join(shots, `chat-long-reply-${lang}-top.png`));
    await app.close();
    app = null;
  });
}

test('a reply keeps its tag-like words, symbols and paths, and its loose list stays one list', async () => {
  await openWith('fr', 'model_replies_fr.md');
  const shape = (await app.run(() => {
    const md = document.querySelector('.message-assistant .md');
    return {
      paragraphs: [...md.querySelectorAll(':scope > p')].map((p) => p.textContent),
      cells: [...md.querySelectorAll('td')].map((td) => td.textContent),
      tags: md.querySelectorAll('br, img, script').length,
      lists: [...md.querySelectorAll('ul')].map((ul) => ul.querySelectorAll(':scope > li').length),
      links: [...md.querySelectorAll('a.md-link[href]')].map((a) => a.textContent),
    };
  })).ok;
  assert.deepEqual(shape.paragraphs, [
    'Pour le type, utilisez Vec<String> et Option<T>, puis git checkout <branche> et ssh <utilisateur>@<serveur>. Dans le fichier, remplacez <your-key>.',
    "Ouvrez C:\\Users\\anne, puis localhost:8080 avec std::vector, ASP.NET, System.IO et notes.txt. Voir la doc(https://exemple.fr/doc) ici, et Qu'est-ce que Rust ?",
  ]);
  assert.deepEqual(shape.cells, ['Cargo', '✓', '✗', 'ligne 1<br>ligne 2', 'Note', '★★★☆☆', '★★☆☆☆', 'A ↔ B']);
  assert.equal(shape.tags, 0);
  assert.deepEqual(shape.lists, [3]);
  assert.deepEqual(shape.links, ['https://exemple.fr/doc', "Qu'est-ce que Rust ?"]);
  await app.screenshot(join(shots, 'chat-model-replies-fr.png'));
  await app.close();
  app = null;
});
