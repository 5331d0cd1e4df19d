import { describe, expect, it } from 'vitest';
import { createAppStore } from '../../index';
import { PAGE_DEFAULTS } from '../../../settings/defaults';
import { selectLang, selectOffline } from './selectors';

describe('settings slice', () => {
  it('starts from the page defaults and merges patches', () => {
    const store = createAppStore();
    expect(store.getState().settings).toEqual(PAGE_DEFAULTS);
    store.getState().patchSettings({ ui_lang: 'en', offline_mode: 'true' });
    expect(store.getState().settings.temperature).toBe('0.7');
    expect(selectLang(store.getState())).toBe('en');
    expect(selectOffline(store.getState())).toBe(true);
  });

  it('reads any language but "en" as French and offline only for "true"', () => {
    const store = createAppStore();
    store.getState().patchSettings({ ui_lang: 'de', offline_mode: 'yes' });
    expect(selectLang(store.getState())).toBe('fr');
    expect(selectOffline(store.getState())).toBe(false);
  });
});
