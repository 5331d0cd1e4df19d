import { describe, expect, it } from 'vitest';
import type { Message, SourceRoot } from '../types';
import {
  buildHistory, buildSystemText, conversationSystemText, hasCompactableHistory, linkedFoldersBlock, RESET_MARKER,
} from './history';
import { buildAttachEnvelope } from './envelope';

const msg = (role: Message['role'], content: string, id = Math.random().toString()): Message => ({
  id, conversation_id: 'c', role, content, created_at: 'x',
});
const folder = (label: string, path: string, file_count: number): SourceRoot => ({
  id: path, path, label, scope: 'project', created_at: 'x', last_scan_at: null, file_count,
});

describe('system text', () => {
  it('joins the standing instruction and the project pieces with blank lines', () => {
    expect(buildSystemText('', '', [], [])).toBe('');
    expect(buildSystemText('  Sois bref. ', 'Projet X', [], [])).toBe('Sois bref.\n\nProjet X');
    expect(buildSystemText('', '', [' a ', '', 'b'], [])).toBe('Mémoire du projet (faits à respecter) :\n- a\n- b');
  });

  it.each([
    [1, ' fichier'],
    [0, ' fichiers'],
    [2, ' fichiers'],
  ])('a folder of %i file(s) ends with "%s"', (count, end) => {
    expect(linkedFoldersBlock([folder('Docs', '/d', count)]).split('\n')[1]).toBe(`- Docs (/d) - ${count}${end}`);
  });

  it('a folder with a blank label shows its path twice; blank folders are left out', () => {
    const block = linkedFoldersBlock([folder('  ', '/home/u/x', 3), folder('', ' ', 1)]);
    expect(block.split('\n').slice(0, 3)).toEqual(['Dossiers liés à ce projet (indexés localement) :', '- /home/u/x (/home/u/x) - 3 fichiers', '']);
  });

  it('takes the project of the conversation, or the standing instruction alone', () => {
    const conv = { id: 'c', title: '', model_path: null, system_prompt: null, project_id: 'p', pinned: false, ephemeral: false, created_at: '', updated_at: '' };
    const project = { id: 'p', name: 'P', instructions: 'Règles', created_at: '', updated_at: '' };
    expect(conversationSystemText('Inst', [conv], [project], 'c', {}, {})).toBe('Inst\n\nRègles');
    expect(conversationSystemText('Inst', [conv], [], 'c', {}, {})).toBe('Inst');
  });
});

describe('history', () => {
  it('starts with the first user message when there is no system text', () => {
    expect(buildHistory([msg('user', 'Salut'), msg('assistant', ' '), msg('assistant', 'Bonjour')], '')).toEqual([
      { role: 'user', content: 'Salut' },
      { role: 'assistant', content: 'Bonjour' },
    ]);
  });

  it('folds the last summary into the system message and drops what came before it', () => {
    const thread = [msg('user', 'vieux'), msg('summary', 'On a parlé de chats.'), msg('user', 'Et ensuite ?')];
    expect(buildHistory(thread, '')).toEqual([
      { role: 'system', content: 'Résumé de la conversation précédente :\nOn a parlé de chats.' },
      { role: 'user', content: 'Et ensuite ?' },
    ]);
    expect(buildHistory(thread, 'Sois bref.')[0].content).toBe('Sois bref.\n\nRésumé de la conversation précédente :\nOn a parlé de chats.');
  });

  it('a reset summary adds its text unchanged, or nothing when it is only the marker', () => {
    expect(buildHistory([msg('user', 'a'), msg('summary', `  ${RESET_MARKER}\nNouveau départ`), msg('user', 'b')], '')).toEqual([
      { role: 'system', content: 'Nouveau départ' },
      { role: 'user', content: 'b' },
    ]);
    expect(buildHistory([msg('user', 'a'), msg('summary', RESET_MARKER), msg('user', 'b')], '')).toEqual([{ role: 'user', content: 'b' }]);
  });

  it('sends a user message with attachments as its model text, never the envelope', () => {
    const content = buildAttachEnvelope('mot', [{ id: '1', name: 'a.txt', kind: 'text', source: 'x', text: 'x', truncated: false, excerpted: false }]);
    expect(buildHistory([msg('user', content)], '')[0].content).toBe('Pièces jointes :\n\n## a.txt\n\nx\n\n---\n\nmot');
  });

  it('allows compaction with two turns after the last summary, not one', () => {
    expect(hasCompactableHistory([msg('user', 'a'), msg('assistant', 'b')])).toBe(true);
    expect(hasCompactableHistory([msg('user', 'a'), msg('assistant', 'b'), msg('summary', 's'), msg('user', 'c')])).toBe(false);
    expect(hasCompactableHistory([msg('user', 'a'), msg('assistant', '  ')])).toBe(false);
  });
});
