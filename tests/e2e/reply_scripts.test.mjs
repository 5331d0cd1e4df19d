// Replies in other scripts in the real window: each block takes its direction from its own text
// (right to left for Arabic and Hebrew, left to right for French and English), emphasis beside
// CJK punctuation is drawn as emphasis, French marks are spaced as a group and bare addresses
// keep theirs. Screenshots in French and English ($E2E_SHOTS, default: the temporary folder).
// Then the project modal: leaving it while the model reads the project for a fact proposal
// stops the proposal in the engine at once, and nothing is proposed.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { installedDataHome, launch, offlineEnv, pause, seedSetting, seedThread } from './lib.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const shots = process.env.E2E_SHOTS || tmpdir();
let app;
after(async () => app?.close());
// One window at a time: each test's own is closed when it ends, passed or not.
const closeApp = async () => {
  await app?.close();
  app = null;
};

for (const lang of ['fr', 'en']) {
  test(`replies in other scripts read in their own direction (${lang})`, async (t) => {
    t.after(closeApp);
    const { home, data } = installedDataHome();
    seedThread(data, 'Scripts', 2, join(here, 'fixtures', 'scripts_reply.md'));
    seedSetting(data, 'ui_lang', lang);
    app = await launch({ env: { XDG_DATA_HOME: home, LANG: 'C.UTF-8', ...offlineEnv } });
    await app.waitFor(() => !!document.querySelector('.message-assistant .md table'), 20000);
    await app.run(() => document.querySelectorAll('.toast-close').forEach((b) => b.click()));
    await pause(600);
    const seen = (await app.run(() => {
      const md = [...document.querySelectorAll('.message-assistant .md')].at(-1);
      const direction = (el) => getComputedStyle(el).direction;
      const ps = [...md.querySelectorAll('p')];
      return {
        paragraphs: ps.map(direction),
        items: [...md.querySelectorAll('li')].map(direction),
        cells: [...md.querySelectorAll('th, td')].map(direction),
        // Right-to-left text starts at its block's right edge, left-to-right text at its left.
        edges: [ps[0], ...md.querySelectorAll('li')].map((el) => {
          const range = document.createRange();
          range.selectNodeContents(el);
          const r = range.getClientRects()[0], box = el.getBoundingClientRect();
          return Math.abs(box.right - r.right) < 4 ? 'right' : Math.abs(box.left - r.left) < 4 ? 'left' : `${box.left},${box.right} ${r.left},${r.right}`;
        }),
        strong: [...md.querySelectorAll('strong')].map((s) => s.textContent),
        stars: ps[2].textContent.includes('*'),
        french: ps[3].textContent,
      };
    })).ok;
    assert.deepEqual(seen.paragraphs, ['rtl', 'rtl', 'ltr', 'ltr']);
    assert.deepEqual(seen.items, ['rtl', 'rtl', 'ltr']);
    assert.deepEqual(seen.cells, ['rtl', 'ltr', 'rtl', 'ltr']);
    assert.deepEqual(seen.edges, ['right', 'right', 'right', 'left']);
    assert.deepEqual(seen.strong, ['注意：', '第一步。', '「重要」', '“完全安装”', '참고:']);
    assert.equal(seen.stars, false);
    assert.equal(seen.french, lang === 'fr' ? 'Vraiment ?! Allez sur exemple.fr/page?id=3 pour voir.' : 'Vraiment?! Allez sur exemple.fr/page?id=3 pour voir.');
    await app.screenshot(join(shots, `reply-scripts-${lang}.png`));
  });
}

test('leaving the project modal stops a running fact proposal', async (t) => {
  t.after(closeApp);
  const seeded = installedDataHome();
  const script = join(seeded.home, 'script.json');
  const record = join(seeded.home, 'record.jsonl');
  // The proposal's request reads its prompt for a minute, as a small machine does.
  writeFileSync(script, JSON.stringify([{ chunks: ['{"facts": ["Voyage en train"]}'], prompt_ms: 60000, progress_ms: 500 }]));
  app = await launch({ env: { XDG_DATA_HOME: seeded.home, LANG: 'C.UTF-8', ...offlineEnv, LLAMA_FAKE_SCRIPT: script, LLAMA_FAKE_RECORD: record } });
  await app.scriptTimeout(120000);
  await app.waitFor(() => !!document.querySelector('.app-shell'), 30000);
  await app.waitFor(async () => (await window.__QUOREL__.invoke('runtime_status')).ready, 60000);
  await app.run(() => document.querySelectorAll('.toast-close').forEach((b) => b.click()));
  // A project made in its modal, with four messages in its first conversation.
  await app.click('.sidebar-action', 'Nouveau projet');
  await app.waitFor(() => !!document.querySelector('.project-modal'), 10000);
  await app.fill('.project-modal input', 'Voyage');
  await app.click('.project-modal button[type="submit"]');
  await app.waitFor(() => !document.querySelector('.project-modal') && !!document.querySelector('.project-options'), 20000);
  const added = (await app.run(async () => {
    const [project] = await window.__QUOREL__.invoke('list_projects');
    const conversation = (await window.__QUOREL__.invoke('list_conversations')).find((c) => c.project_id === project.id);
    for (const text of ['Je pars à Lyon en mai.', 'En train.', 'Avec mon vélo.', 'Pour une semaine.'])
      await window.__QUOREL__.invoke('add_user_message', { conversationId: conversation.id, content: text });
    return project.id;
  })).ok;
  assert.ok(added);
  await app.click('.project-options');
  await app.click('.conv-menu button', 'Modifier le projet');
  await app.waitFor(() => document.querySelector('.project-modal .project-memory-btn.ghost')?.disabled === false, 20000);
  await app.click('.project-modal .project-memory-btn.ghost');
  const reading = () => readFileSync(record, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l)).filter((e) => e.event === 'chat');
  const until = async (what, ok, ms) => {
    const end = Date.now() + ms;
    while (!ok()) {
      if (Date.now() > end) assert.fail(what);
      await pause(50);
    }
  };
  await until('the proposal reached the server', () => reading().some((e) => e.body.response_format), 30000);
  await pause(500);
  const shown = (await app.run(() => {
    const cancel = [...document.querySelectorAll('.project-modal button')].find((b) => b.textContent === 'Annuler');
    return { disabled: cancel.disabled, analyzing: !!document.querySelector('.project-memory-btn.is-analyzing') };
  })).ok;
  assert.deepEqual(shown, { disabled: false, analyzing: true });
  // Escape leaves the modal; the native proposal ends within a fraction of a second.
  const left = (await app.run(async () => {
    const started = performance.now();
    document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    await new Promise((r) => setTimeout(r, 0));
    const closed = !document.querySelector('.project-modal');
    // A compaction is refused while the proposal runs (they share one flag), then accepted.
    while (performance.now() - started < 10000) {
      try {
        await window.__QUOREL__.invoke('compact_chat', { conversationId: 'none', beforeMessageId: null });
      } catch (e) {
        if (!String(e).includes('déjà en cours')) return { closed, ms: performance.now() - started, answer: String(e) };
      }
      await new Promise((r) => setTimeout(r, 20));
    }
    return { closed, ms: null };
  })).ok;
  assert.equal(left.closed, true);
  assert.notEqual(left.ms, null, 'the proposal still ran 10 s after Escape');
  // A figure to read (the engine hears a stop within about 100 ms), not a bound: a loaded machine
  // takes longer.
  console.log(`[ stop latency ] fact proposal left by Escape: ${Math.round(left.ms)} ms`);
  assert.equal(reading().length, 1);
  await app.screenshot(join(shots, 'project-modal-left.png'));
});
