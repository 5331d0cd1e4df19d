// @vitest-environment jsdom
// A fresh install reads the system's whole list of preferred languages from the boot answer:
// WebKitGTK shows the page only the first, so a French second choice was lost.
import { cleanup, render, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Root } from '../components/Root';
import { useStore } from '../store';
import { freshInstall, STOPPED } from '../test/bootFixtures';
import { createFakeBridge, installFakeBridge, type FakeBridge } from '../test/fakeBridge';
import { resetStore } from '../test/resetStore';

let fake: FakeBridge;
beforeEach(() => {
  resetStore();
  vi.spyOn(navigator, 'languages', 'get').mockReturnValue(['de']);
  vi.spyOn(navigator, 'language', 'get').mockReturnValue('de');
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  delete window.__QUOREL__;
});

describe('the language of a fresh install', () => {
  it.each([
    [['de', 'fr'], 'fr'],
    [['de-DE', 'en-GB', 'fr'], 'en'],
    [['de'], 'en'],
    [[], 'en'],
  ])('the system lists %j: %s', async (system, want) => {
    fake = installFakeBridge(createFakeBridge({
      ...freshInstall(),
      get_boot: () => ({ has_models: false, runtime: STOPPED, default_model_path: null, store_set_aside: null, store_damaged: null, system_languages: system }),
    }));
    render(<Root />);
    await waitFor(() => expect(useStore.getState().screen).toBe('welcome'));
    expect(useStore.getState().settings.ui_lang).toBe(want);
    expect(fake.calls.filter((c) => c.cmd === 'set_setting' && c.args.key === 'ui_lang').map((c) => c.args.value)).toEqual([want]);
  });
});
