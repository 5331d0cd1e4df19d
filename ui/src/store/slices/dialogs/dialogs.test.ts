import { describe, expect, it } from 'vitest';
import { createAppStore } from '../../index';
import type { PendingConfirm } from './state';

const UPDATE: PendingConfirm = { kind: 'update', current: '0.2.2', latest: '0.3.0', downloadUrl: 'https://quorel.invalid/' };

describe('dialogs slice', () => {
  it.each([
    ['an update offer', UPDATE],
    ['the re-enable-offline question', { kind: 'reenableOffline' } as PendingConfirm],
  ])('%s arriving while the reset confirmation is open waits until it is answered', (_, later) => {
    const store = createAppStore();
    store.getState().openConfirm({ kind: 'factoryReset' });
    store.getState().openConfirm(later);
    store.getState().openConfirm(later); // asked twice, shown once
    expect(store.getState().confirm).toEqual({ kind: 'factoryReset' });
    store.getState().closeConfirm();
    expect(store.getState().confirm).toEqual(later);
    store.getState().closeConfirm();
    expect(store.getState().confirm).toBeNull();
  });
});
