import { describe, expect, it } from 'vitest';
import { createAppStore } from '../../index';

describe('ui slice', () => {
  it('starts on the onboarding screen, not ready; a failed start lands on welcome with the error', () => {
    const store = createAppStore();
    expect(store.getState()).toMatchObject({ ready: false, screen: 'onboarding', statusText: '', error: null });
    store.getState().bootFailed('base illisible');
    expect(store.getState()).toMatchObject({ ready: true, screen: 'welcome', error: 'base illisible' });
  });
});
