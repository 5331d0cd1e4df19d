// @vitest-environment jsdom
// The model sheet reads the catalog in the interface language: English descriptions for every
// catalog model and "GB" in English; the native French texts as they are in French.
import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, expect, it } from 'vitest';
import { useStore } from '../../store';
import { createFakeBridge, installFakeBridge } from '../../test/fakeBridge';
import { resetStore } from '../../test/resetStore';
import type { CatalogModel } from '../../types';
import { ModelSheet } from './ModelSheet';

// The catalog's 15 ids and tiers as the native side lists them.
const IDS: [string, string][] = [
  ['gemma4-e2b-q4', 'minimal'], ['qwen3vl-4b-q4', 'minimal'], ['granite-vision-32-2b-q4', 'minimal'],
  ['gemma4-e4b-q4', 'medium'], ['qwen3vl-8b-q4', 'medium'], ['internvl3-8b-q4', 'medium'],
  ['gemma4-26b-a4b-q4', 'high'], ['pixtral-12b-q8', 'high'], ['internvl3-14b-q4', 'high'],
  ['qwen36-27b-q4', 'very_high'], ['gemma3-27b-q8', 'very_high'], ['mistral-small-32-24b-q4', 'very_high'],
  ['gemma4-31b-q8', 'ultra'], ['qwen25vl-72b-q4', 'ultra'], ['llama4-scout-q3', 'ultra'],
];
const FRENCH = 'Posez une question ou collez une image, réponse nette.';
const row = ([id, tier]: [string, string]): CatalogModel => ({
  id, tier, name: id, description: FRENCH, filename: `${id}.gguf`, url: `https://hub/${id}.gguf`, size_label: '13.6 Go',
  ram_label: '16 Go min', license: 'Gemma', params: '26B MoE', family: 'Gemma', mmproj_filename: null, mmproj_url: null,
});

beforeEach(() => {
  resetStore();
  useStore.getState().setCatalog(IDS.map(row));
  installFakeBridge(createFakeBridge({
    host_recommendation: () => ({ ram_gb: 8, recommended_tier: 'minimal', recommended_model_id: 'gemma4-e2b-q4' }),
    list_local_models: () => [],
  }));
});
afterEach(() => {
  cleanup();
  delete window.__QUOREL__;
  useStore.getState().patchSettings({ ui_lang: 'fr' });
});

const shown = (selector: string) => [...document.querySelectorAll(selector)].map((e) => e.textContent ?? '');

it('reads English descriptions and GB in English', async () => {
  useStore.getState().patchSettings({ ui_lang: 'en' });
  render(<ModelSheet />);
  await screen.findByText('Recommended');
  const descriptions = shown('.model-desc');
  expect(descriptions).toHaveLength(15);
  expect(descriptions.filter((d) => d === FRENCH)).toEqual([]);
  expect(new Set(descriptions).size).toBe(15);
  expect(descriptions).toContain('Ask a question or paste an image for a crisp answer.');
  expect(shown('.model-meta')[0]).toBe('26B MoE - 13.6 GB on disk - 16 GB min - Gemma');
});

it('keeps the native French texts in French', async () => {
  render(<ModelSheet />);
  await screen.findByText('Recommandé');
  expect(new Set(shown('.model-desc'))).toEqual(new Set([FRENCH]));
  expect(shown('.model-meta')[0]).toBe('26B MoE - 13,6\u00a0Go sur le disque - 16\u00a0Go min - Gemma');
});
