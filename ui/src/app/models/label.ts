import { translate } from '../../i18n/translate';
import type { ModelRecord } from '../../types';

/** What the page calls a model: its installed name, else its file name without ".gguf". */
export function modelLabel(path: string | null | undefined, models: ModelRecord[], lang: string): string {
  const fallback = translate(lang, 'models.defaultModelLabel');
  if (!path) return fallback;
  const named = models.find((m) => m.path === path && m.name);
  if (named) return named.name;
  const base = (path.split(/[/\\]/).pop() ?? '').replace(/\.gguf$/i, '');
  return base || fallback;
}
