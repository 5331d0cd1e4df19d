// The catalog's descriptions come from the native side in French; an English interface reads its
// own description of each catalog model. A model the table does not know keeps the native
// description.
import type { Lang } from '../../i18n/translate';
import type { CatalogModel } from '../../types';

const ENGLISH_DESCRIPTIONS: Record<string, string> = {
  'gemma4-e2b-q4': 'Ask a question or paste an image for a crisp answer.',
  'qwen3vl-4b-q4': 'Light and quick: text and images, even on a modest machine.',
  'granite-vision-32-2b-q4': 'IBM vision: documents, screenshots and OCR on a light machine.',
  'gemma4-e4b-q4': 'Write, rephrase and analyse an image with ease.',
  'qwen3vl-8b-q4': 'All-rounder: writing, reasoning and reading images.',
  'internvl3-8b-q4': 'OpenGVLab vision: diagrams, interfaces and detailed documents.',
  'gemma4-26b-a4b-q4': 'Polish a brief, a review or a visual analysis.',
  'pixtral-12b-q8': 'Mistral vision: documents, screenshots and precise instructions.',
  'internvl3-14b-q4': 'In-depth visual analysis: tables, slides and interfaces.',
  'qwen36-27b-q4': 'Dig into a file, a line of reasoning or an image.',
  'gemma3-27b-q8': 'High quality: long analyses, text and images.',
  'mistral-small-32-24b-q4': 'Close instruction following, tools and multimodal vision.',
  'gemma4-31b-q8': 'Take on the most demanding instructions, text and images.',
  'qwen25vl-72b-q4': 'Flagship vision: large files, OCR and heavy reasoning.',
  'llama4-scout-q3': 'Meta MoE: very long context, native vision and agents.',
};

export const catalogDescription = (model: CatalogModel, lang: Lang): string =>
  lang === 'en' ? ENGLISH_DESCRIPTIONS[model.id] ?? model.description : model.description;
