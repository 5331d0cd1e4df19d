// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useStore } from '../store';
import { createFakeBridge, installFakeBridge, type FakeBridge } from '../test/fakeBridge';
import { resetStore } from '../test/resetStore';
import { checkForUpdate, shouldRunSilentCheck } from './updateCheck';

let fake: FakeBridge;
const toasts = () => useStore.getState().toasts.map((t) => [t.tone, t.message]);
const answer = (update_available: boolean) => () => ({ current: '0.2.2', latest: '0.3.0', update_available, download_url: 'https://q.invalid/' });

beforeEach(() => {
  resetStore();
  fake = installFakeBridge(createFakeBridge({ check_app_update: answer(false) }));
});
afterEach(() => {
  delete window.__QUOREL__;
});

describe('update check on demand', () => {
  it('refuses while offline without calling the command', async () => {
    useStore.getState().patchSettings({ offline_mode: 'true' });
    await checkForUpdate(false, { offer: vi.fn() });
    expect(fake.calls).toEqual([]);
    expect(toasts()).toEqual([['error', 'Mode hors-ligne activé : vérification des mises à jour impossible.']]);
  });

  it('says up to date and marks itself busy meanwhile', async () => {
    const busy: boolean[] = [];
    await checkForUpdate(false, { offer: vi.fn(), setBusy: (b) => busy.push(b) });
    expect(busy).toEqual([true, false]);
    expect(toasts()).toEqual([['success', 'Quorel est à jour (v0.2.2).']]);
  });

  it('offers a newer version', async () => {
    fake.handlers.check_app_update = answer(true);
    const offer = vi.fn();
    await checkForUpdate(false, { offer });
    expect(offer).toHaveBeenCalledWith({ current: '0.2.2', latest: '0.3.0', downloadUrl: 'https://q.invalid/' });
    expect(toasts()).toEqual([]);
  });

  it('reports a failure', async () => {
    fake.handlers.check_app_update = () => {
      throw 'aucune version trouvée';
    };
    await checkForUpdate(false, { offer: vi.fn() });
    expect(toasts()).toEqual([['error', 'Impossible de vérifier les mises à jour.']]);
  });

  it.each([
    [{ auto_update_check: 'true', offline_mode: 'false' }, true],
    [{ auto_update_check: 'yes', offline_mode: 'no' }, true],
    [{ auto_update_check: 'false', offline_mode: 'false' }, false],
    [{ auto_update_check: 'true', offline_mode: 'true' }, false],
  ])('silent check with %j: %s', (s, want) => {
    expect(shouldRunSilentCheck(s)).toBe(want);
  });
});
