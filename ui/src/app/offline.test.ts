// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { useStore } from '../store';
import { createFakeBridge, installFakeBridge, type FakeBridge } from '../test/fakeBridge';
import { resetStore } from '../test/resetStore';
import { enableOffline, liftOfflineForDownload, offlineAfterFirstModel, setWebSearchActive } from './offline';

let fake: FakeBridge;
const settings = () => useStore.getState().settings;
const writes = () => fake.calls.map((c) => c.args);

beforeEach(() => {
  resetStore();
  fake = installFakeBridge(createFakeBridge({ set_setting: () => null }));
});
afterEach(() => {
  delete window.__QUOREL__;
});

describe('the page and the offline mode', () => {
  it('switches the web search at once and writes it', async () => {
    const p = setWebSearchActive(true);
    expect(settings().web_search_active).toBe('true');
    await p;
    expect(writes()).toEqual([{ key: 'web_search_active', value: 'true' }]);
  });

  it('puts the web search back and shows a toast when the write fails', async () => {
    fake.handlers.set_setting = () => {
      throw 'base verrouillée';
    };
    await setWebSearchActive(true);
    expect(settings().web_search_active).toBe('false');
    expect(useStore.getState().toasts.map((t) => t.message)).toEqual(['Impossible d’enregistrer la recherche web.']);
  });

  it('going offline also stops the web search in the page', async () => {
    useStore.getState().patchSettings({ web_search_active: 'true' });
    await enableOffline();
    expect(settings()).toMatchObject({ offline_mode: 'true', web_search_active: 'false' });
    expect(writes()).toEqual([{ key: 'offline_mode', value: 'true' }]);
  });

  it('after the first model: writes offline only when not already on, and ignores failures', async () => {
    useStore.getState().patchSettings({ offline_mode: 'true' });
    await offlineAfterFirstModel();
    expect(writes()).toEqual([]);
    useStore.getState().patchSettings({ offline_mode: 'false' });
    fake.handlers.set_setting = () => {
      throw 'non';
    };
    await expect(offlineAfterFirstModel()).resolves.toBeUndefined();
    expect(settings().offline_mode).toBe('false');
  });

  it('lifting the offline mode for a download writes it off', async () => {
    useStore.getState().patchSettings({ offline_mode: 'true' });
    await liftOfflineForDownload();
    expect(settings().offline_mode).toBe('false');
    expect(writes()).toEqual([{ key: 'offline_mode', value: 'false' }]);
  });
});
