import { describe, expect, it } from 'vitest';
import { createAppStore } from '../../index';
import { selectActiveProjectId } from './selectors';

const conv = (id: string, project_id: string | null) => ({
  id, title: id, model_path: null, system_prompt: null, project_id, pinned: false, ephemeral: false, created_at: 'x', updated_at: 'x',
});

describe('conversations slice', () => {
  it('opening a conversation shows the chat with its messages and no error', () => {
    const store = createAppStore();
    store.getState().setScreen('models');
    store.getState().setError('vieux');
    store.getState().openConversation('b', [], [conv('a', null), conv('b', 'p')]);
    expect(store.getState()).toMatchObject({ activeId: 'b', screen: 'chat', error: null, messages: [] });
    expect(selectActiveProjectId(store.getState())).toBe('p');
  });
});
