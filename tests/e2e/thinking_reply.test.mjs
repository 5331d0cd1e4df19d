// A thinking model in the real window, against the scripted test double of the inference server
// streaming its thought (reasoning_content) before its reply: while it thinks the reply shows the
// thinking line and Stop is offered, and Stop ends the turn leaving nothing behind; a first pass
// whose room the thought filled goes on, thinking off, to a written reply. The double records
// every request it gets (screenshots in $E2E_SHOTS).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { pause } from './lib.mjs';
import { scriptedApp, toastsShown } from './scripted_app.mjs';

const TEXTS = {
  fr: { newChat: 'Nouvelle discussion', thinking: 'Réflexion en cours…', stop: 'Arrêter la génération' },
  en: { newChat: 'New chat', thinking: 'Thinking it over…', stop: 'Stop generating' },
};

/** The app on the double playing `script`, in `lang`, with a new conversation open. */
async function thinkingApp(t, script, { lang = 'fr', settings = {} } = {}) {
  const { app, streamed } = await scriptedApp(t, script, { settings: { ui_lang: lang, ...settings } });
  await app.click('.sidebar-action', TEXTS[lang].newChat);
  await app.waitFor(() => !!document.querySelector('.conv-row.active'));
  const conversationId = (await app.run(() => document.querySelector('.conv-row.active').dataset.conversationId)).ok;
  return { app, streamed, conversationId };
}

const sendReady = () => { const b = document.querySelector('.btn-send'); return !!b && !b.disabled && !b.classList.contains('is-stop'); };
const settled = (app) => app.waitFor(() => !document.querySelector('.btn-send.is-stop') && !document.querySelector('.message.is-streaming'), 60000);

async function send(app, text) {
  await app.type('.composer-input', text);
  await app.waitFor(sendReady, 30000);
  await app.key('.composer-input', 'Enter');
}

/** What the thread and its last reply show while the model thinks. */
const thinkingShown = () => {
  const reply = [...document.querySelectorAll('.message-assistant')].at(-1);
  const stop = document.querySelector('.btn-send.is-stop');
  return {
    line: reply?.querySelector('.message-thinking')?.textContent ?? null,
    stop: stop ? { enabled: !stop.disabled, title: stop.title } : null,
  };
};

for (const lang of ['fr', 'en']) {
  test(`a model that thinks shows the thinking line, and Stop ends the turn leaving nothing (${lang})`, async (t) => {
    // Four thoughts a second for a minute: the reply stays a thought while the test looks.
    const thought = Array.from({ length: 240 }, (_, i) => ` pensée${i}`);
    const { app, streamed, conversationId } = await thinkingApp(t, [{ reasoning: thought, chunks: ['Jamais écrit.'], chunks_per_s: 4 }], { lang });
    await send(app, 'Combien font 17 fois 23 ?');
    await app.waitFor((want) => [...document.querySelectorAll('.message-assistant')].at(-1)?.querySelector('.message-thinking')?.textContent === want, 30000, TEXTS[lang].thinking);
    // Thoughts keep coming and the line stays: nothing of them reaches the reply.
    await pause(1500);
    assert.deepEqual((await app.run(thinkingShown)).ok, { line: TEXTS[lang].thinking, stop: { enabled: true, title: TEXTS[lang].stop } });
    if (process.env.E2E_SHOTS) await app.screenshot(join(process.env.E2E_SHOTS, `thinking-line-${lang}.png`));
    assert.equal(streamed().length, 1);

    await app.click('.btn-send.is-stop');
    await settled(app);
    // The thought was no reply: none in the thread, none stored, no toast, the composer ready.
    await pause(1000);
    assert.equal((await app.run(() => document.querySelectorAll('.message-assistant').length)).ok, 0);
    const stored = (await app.invoke('list_messages', { conversationId })).ok;
    assert.deepEqual(stored.map((m) => m.role), ['user'], JSON.stringify(stored));
    assert.deepEqual(await toastsShown(app), []);
    await app.type('.composer-input', 'Et 18 fois 23 ?');
    await app.waitFor(sendReady, 10000);
  });
}

test('a first pass whose thought filled the reply goes on without thinking to a written reply', async (t) => {
  // More thought than the reply's room (1024 tokens, one a piece): a thinking request is cut
  // inside it; a request with thinking off gets the reply.
  const thought = Array.from({ length: 1100 }, () => ' hmm');
  const { app, streamed, conversationId } = await thinkingApp(t, [{ reasoning: thought, chunks: ['17 fois 23 font 391.'] }], { settings: { max_tokens: '1024' } });
  await send(app, 'Combien font 17 fois 23 ?');
  await settled(app);
  const shown = (await app.run(() => [...document.querySelectorAll('.message-assistant')].map((e) => e.textContent))).ok;
  const requests = streamed().map((r) => ({ kwargs: r.body.chat_template_kwargs ?? null, budget: r.body.thinking_budget_tokens ?? null }));
  const seen = JSON.stringify({ shown, requests });
  assert.deepEqual(await toastsShown(app), [], seen);
  assert.equal(shown.length, 1, seen);
  assert.ok(shown[0].includes('17 fois 23 font 391.'), seen);
  assert.deepEqual(requests.slice(1, 2), [{ kwargs: { enable_thinking: false }, budget: 0 }], JSON.stringify(requests));
  const stored = (await app.invoke('list_messages', { conversationId })).ok;
  assert.equal(stored.at(-1).content, '17 fois 23 font 391.');
  assert.equal(stored.at(-1).unfinished ?? false, false);
});
