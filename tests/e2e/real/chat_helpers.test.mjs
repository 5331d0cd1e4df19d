// The chat's helpers against the real llama-server and the tiny chat model, through the real
// window: a conversation compacted into a summary message with "chat:compacted", and facts
// proposed for a project's memory. The tiny model writes word salad, so the facts are not
// read, only the path: an answer, or the fixed text for nothing new.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { installedDataHome, launch, offlineEnv, seedThread } from '../lib.mjs';

const server = process.env.QUOREL_TEST_LLAMA_SERVER;
const model = process.env.QUOREL_TEST_CHAT_MODEL;
let app;
let conversationId;
let modelFile;

before(async () => {
  if (!server || !model) return;
  const seeded = installedDataHome({ server, model });
  modelFile = seeded.modelFile;
  const reply = join(seeded.home, 'reply.md');
  writeFileSync(reply, "D'accord, je retiens que le projet s'appelle Héron et qu'il utilise Rust.");
  conversationId = seedThread(seeded.data, 'Projet Héron', 6, reply);
  app = await launch({ env: { XDG_DATA_HOME: seeded.home, LANG: 'C.UTF-8', ...offlineEnv } });
  await app.waitFor(() => !!document.querySelector('.app-shell'), 60000);
  const started = await app.invoke('runtime_start', { modelPath: modelFile });
  assert.equal(started.error, undefined, `the real server did not start: ${started.error}`);
});
after(async () => app?.close());

test('a conversation is compacted into a summary by the real server', async (t) => {
  if (!app) return t.skip('QUOREL_TEST_LLAMA_SERVER and QUOREL_TEST_CHAT_MODEL are not set');
  await app.run(() => {
    window.__compacted = [];
    window.__QUOREL__.listen('chat:compacted', (payload) => window.__compacted.push(payload));
  });
  const summary = await app.invoke('compact_chat', { conversationId });
  assert.equal(summary.error, undefined, summary.error);
  assert.equal(summary.ok.role, 'summary');
  assert.ok(summary.ok.content.trim().length > 0);
  const events = await app.waitFor(() => window.__compacted.length > 0 && window.__compacted, 30000);
  assert.equal(events[0].conversation_id, conversationId);
  assert.equal(events[0].message.id, summary.ok.id);
  const listed = await app.invoke('list_messages', { conversationId });
  assert.equal(listed.ok.filter((m) => m.role === 'summary').length, 1);
});

test('facts are proposed for a project from its conversations by the real server', async (t) => {
  if (!app) return t.skip('QUOREL_TEST_LLAMA_SERVER and QUOREL_TEST_CHAT_MODEL are not set');
  const project = await app.invoke('create_project', { name: 'Héron' });
  assert.equal(project.error, undefined, project.error);
  const moved = await app.invoke('set_conversation_project', { id: conversationId, projectId: project.ok.id });
  assert.equal(moved.error, undefined, moved.error);
  const facts = await app.invoke('propose_project_memory_facts', { projectId: project.ok.id });
  if (facts.error !== undefined) assert.equal(facts.error, 'Aucune nouvelle préférence trouvée');
  else assert.ok(Array.isArray(facts.ok) && facts.ok.every((f) => typeof f === 'string' && f.length <= 280));
});
