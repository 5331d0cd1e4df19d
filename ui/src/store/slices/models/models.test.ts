import { describe, expect, it } from 'vitest';
import { createAppStore } from '../../index';
import { selectServerState } from './selectors';

const READY = { running: true, ready: true, port: 1, model_path: '/m.gguf', binary_path: null };

describe('models slice', () => {
  it('a load ends with its error, or keeps the last one on success', () => {
    const store = createAppStore();
    store.getState().modelLoadStarted('Chargement…');
    expect(selectServerState(store.getState())).toBe('loading');
    store.getState().modelLoadEnded(null, 'raté');
    expect(store.getState()).toMatchObject({ loadingModel: false, error: 'raté', statusText: '' });
    store.getState().modelLoadEnded(READY, null);
    expect(store.getState().error).toBe('raté');
    expect(selectServerState(store.getState())).toBe('ready');
  });
});
