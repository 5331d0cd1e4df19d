// @vitest-environment jsdom
// A question about the user's files reaches the folder index in either interface language, and
// what it finds goes ahead of the message sent to the model.
import { cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, expect, it } from 'vitest';
import { bootChat, calls, resetChat } from '../../test/chatHarness';

const HIT = { kind: 'file', id: 'f1', conversation_id: null, project_id: null, title: 'orion.md', snippet: 'Budget : 12 000 €', path: '/home/anne/orion.md' };

beforeEach(resetChat);
afterEach(() => {
  cleanup();
  delete window.__QUOREL__;
});

it.each([
  ['en', 'Ask anything', 'Search my files: what is the budget of project Orion?'],
  ['en', 'Ask anything', 'Which of my folders holds the Orion budget?'],
  ['fr', 'Demandez ce que vous voulez', 'Cherche dans mes fichiers : quel est le budget du projet Orion ?'],
])('(%s) %j looks in the indexed files', async (lang, placeholder, question) => {
  await bootChat({ get_settings: () => ({ ui_lang: lang }), search_sources: () => ({ hits: [HIT], total: 1 }) });
  const box = screen.getByPlaceholderText(placeholder);
  fireEvent.change(box, { target: { value: question } });
  fireEvent.keyDown(box, { key: 'Enter' });
  await waitFor(() => expect(calls('chat_stream')).toHaveLength(1));
  expect(calls('search_sources')).toMatchObject([{ query: question, scope: 'files' }]);
  const sent = calls('chat_stream')[0].messages as { role: string; content: string }[];
  expect(sent.at(-1)!.content).toContain('Budget : 12 000 €');
});

// The questions a person asks about the documents of a folder: the excerpt found reaches the
// model, and the full-text side asks for the words that carry the question's meaning.
it.each([
  ['Que disent mes documents sur le plombier ?', ['plombier']],
  ['Cherche la facture du plombier', ['facture', 'plombier']],
  ['Retrouve le devis du plombier dans mes documents', ['devis', 'plombier']],
])('%j sends the folder excerpt', async (question, words) => {
  const invoice = { ...HIT, title: 'facture.txt', snippet: 'Facture du plombier : 240 €', path: '/home/anne/facture.txt' };
  await bootChat({ get_settings: () => ({ ui_lang: 'fr' }), search_sources: () => ({ hits: [invoice], total: 1 }) });
  const box = screen.getByPlaceholderText('Demandez ce que vous voulez');
  fireEvent.change(box, { target: { value: question } });
  fireEvent.keyDown(box, { key: 'Enter' });
  await waitFor(() => expect(calls('chat_stream')).toHaveLength(1));
  expect(calls('search_sources')).toMatchObject([{ query: question, words, scope: 'files', limit: 8 }]);
  const sent = calls('chat_stream')[0].messages as { role: string; content: string }[];
  expect(sent.at(-1)!.content).toContain('Facture du plombier : 240 €');
});
