import { describe, expect, it } from 'vitest';
import type { SourceHit } from '../../types';
import { mayHaveMore, mergeHits, pageCount, placeholderKey, searchableQuery, shownFigures } from './query';

const hit = (kind: string, id: string | number): SourceHit => ({ kind, id: String(id), conversation_id: null, project_id: null, title: `${kind} ${id}`, snippet: '' });
const many = (kind: string, n: number, from = 0) => Array.from({ length: n }, (_, i) => hit(kind, from + i));

describe('which text is searched', () => {
  it.each([
    ['', null],
    ['a', null],
    ['  a  ', null],
    [' \t ', null],
    ['ab', 'ab'],
    ['  notes ', 'notes'],
  ])('%j searches %j', (typed, q) => expect(searchableQuery(typed)).toBe(q));
});

describe('whether another page may exist', () => {
  it.each([
    ['files', many('file', 24), true],
    ['files', many('file', 23), false],
    ['files', many('message', 30), false],
    ['chats', many('message', 24), true],
    ['chats', [...many('message', 23), ...many('conversation', 5)], false],
    ['all', [...many('message', 24), ...many('file', 3)], true],
    ['all', [...many('message', 12), ...many('file', 12)], false],
    ['all', [...many('file', 24), ...many('memory', 2)], true],
  ] as const)('scope %s, %#', (scope, hits, more) => {
    expect(mayHaveMore([...hits], scope)).toBe(more);
  });

  it('counts by kind for the scope', () => {
    const hits = [...many('message', 5), ...many('file', 7), hit('memory', 1)];
    expect([pageCount(hits, 'all'), pageCount(hits, 'chats'), pageCount(hits, 'files')]).toEqual([7, 5, 7]);
  });
});

describe('merging a further page', () => {
  it('adds only hits not yet shown, in the answer order', () => {
    const current = [hit('file', 1), hit('message', 1)];
    const more = [hit('message', 1), hit('file', 2), hit('file', 1), hit('message', 2), hit('file', 2)];
    expect(mergeHits(current, more).map((h) => `${h.kind}:${h.id}`)).toEqual(['file:1', 'message:1', 'file:2', 'message:2']);
  });

  it('tells a file and a message with the same id apart', () => {
    expect(mergeHits([hit('file', 7)], [hit('message', 7)])).toHaveLength(2);
  });
});

describe('figures shown beside the pinned hits', () => {
  it('lists a pinned hit only in the pinned section and lowers the count', () => {
    const hits = [hit('file', 1), hit('file', 2), hit('message', 3)];
    const f = shownFigures(hits, 10, [hit('file', 2), hit('file', 99)]);
    expect(f.visible.map((h) => h.id)).toEqual(['1', '3']);
    expect(f.shownTotal).toBe(9);
    expect(f.remaining).toBe(7);
  });

  it('never shows a negative count', () => {
    expect(shownFigures([hit('file', 1)], 0, [hit('file', 1)])).toEqual({ visible: [], shownTotal: 0, remaining: 0 });
  });
});

it.each([
  ['all', 'search.placeholderAll'],
  ['chats', 'search.placeholderChats'],
  ['files', 'search.placeholderFiles'],
] as const)('scope %s has the placeholder %s', (scope, key) => expect(placeholderKey(scope)).toBe(key));
