import { describe, expect, it } from 'vitest';
import { createAppStore } from '../../index';
import { selectCanSend } from './selectors';

describe('composer slice', () => {
  it('a blank draft cannot be sent, one attachment makes it sendable', () => {
    const store = createAppStore();
    store.getState().setDraft('   ');
    expect(selectCanSend(store.getState())).toBe(false);
    store.getState().setAttachments([{ id: 'a', name: 'a.txt', kind: 'text', source: 'x', text: 'x', truncated: false, excerpted: false }]);
    expect(selectCanSend(store.getState())).toBe(true);
    store.getState().removeAttachment('a');
    store.getState().focusComposer();
    expect(store.getState()).toMatchObject({ attachments: [], focusKey: 1 });
  });
});
