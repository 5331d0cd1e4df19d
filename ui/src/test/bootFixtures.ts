import type { Handler } from './fakeBridge';

export const MODEL = { id: 'm1', name: 'Petit modèle', path: '/models/small.gguf', source: 'catalog:small', size_bytes: 1, checksum: null, created_at: '2026-01-01T00:00:00+00:00' };
export const CONVERSATION = { id: 'c1', title: 'Salut', model_path: MODEL.path, system_prompt: null, project_id: null, pinned: false, ephemeral: false, created_at: 'x', updated_at: 'x' };
export const STOPPED = { running: false, ready: false, port: null, model_path: null, binary_path: null };

/** A fresh install: no model, no conversation, nothing stored. */
export function freshInstall(): Record<string, Handler> {
  return {
    get_boot: () => ({ has_models: false, runtime: STOPPED, default_model_path: null, store_set_aside: null, store_damaged: null }),
    get_catalog: () => [],
    get_settings: () => ({ ui_lang: '', web_search_active: 'false', auto_update_check: 'true', offline_mode: 'false' }),
    list_local_models: () => [],
    list_conversations: () => [],
    list_projects: () => [],
    set_setting: () => null,
    check_app_update: () => ({ current: '0.2.2', latest: '0.2.2', update_available: false, download_url: 'https://quorel.invalid/' }),
  };
}

/** An install with one model and one conversation, the model as default. */
export function installed(): Record<string, Handler> {
  return {
    ...freshInstall(),
    get_boot: () => ({ has_models: true, runtime: STOPPED, default_model_path: MODEL.path, store_set_aside: null, store_damaged: null }),
    get_settings: () => ({ ui_lang: 'fr', web_search_active: 'true', context_size: '20000', history_turns: '3' }),
    list_local_models: () => [MODEL],
    list_conversations: () => [CONVERSATION],
    list_messages: () => [],
    ensure_runtime: () => null,
    runtime_start: () => ({ running: true, ready: true, port: 8081, model_path: MODEL.path, binary_path: '/bin/llama-server' }),
  };
}
