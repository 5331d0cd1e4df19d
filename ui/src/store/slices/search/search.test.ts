import { beforeEach, describe, expect, it } from 'vitest';
import { useStore } from '../..';
import { resetStore } from '../../../test/resetStore';
import type { SourceHit } from '../../../types';

const hit = (kind: string, id: string): SourceHit => ({ kind, id, conversation_id: null, project_id: null, title: id, snippet: '' });

beforeEach(resetStore);

describe('pinned hits', () => {
  it('keeps one hit per kind and id, refuses a fourth, and unpins by kind and id', () => {
    const s = useStore.getState;
    expect([s().pinHit(hit('file', '1')), s().pinHit(hit('file', '1')), s().pinHit(hit('message', '1'))]).toEqual([true, true, true]);
    expect(s().pinHit(hit('file', '2'))).toBe(true);
    expect(s().pinHit(hit('file', '3'))).toBe(false);
    expect(s().pinnedHits.map((h) => `${h.kind}:${h.id}`)).toEqual(['file:1', 'message:1', 'file:2']);
    s().unpinHit({ kind: 'message', id: '1' });
    expect(s().pinnedHits.map((h) => `${h.kind}:${h.id}`)).toEqual(['file:1', 'file:2']);
    s().clearPins();
    expect(s().pinnedHits).toEqual([]);
  });
});
