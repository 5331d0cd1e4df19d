// The page's copy of the 20 user settings (all text) and its defaults. The native side keeps
// the stored values; the page always reads them overlaid on these defaults. The native table
// (src/settings/settings.cpp) is the source: tests/unit/settings_load_test.cpp checks these keys,
// their order and their defaults against it.

export const PAGE_DEFAULTS = {
  temperature: '0.7',
  top_p: '0.9',
  max_tokens: '4096',
  reply_style: 'medium',
  system_prompt: '',
  context_size: '32768',
  history_turns: '80',
  gpu_mode: 'auto',
  enter_to_send: 'true',
  show_status_dots: 'true',
  show_icon_tips: 'true',
  done_sound: 'true',
  done_sound_volume: '70',
  web_search: 'false',
  web_search_active: 'false',
  offline_mode: 'false',
  auto_update_check: 'true',
  assistant_profile: 'balanced',
  thinking_mode: 'auto',
  ui_lang: 'fr', // the store answers "" until a language is chosen; the page shows French
};

export type Settings = typeof PAGE_DEFAULTS;
export type SettingKey = keyof Settings;

/** A switch is on unless it reads "false"; the offline mode only when it reads "true". */
export const isOn = (value: string | undefined): boolean => value !== 'false';
export const isOffline = (s: Pick<Settings, 'offline_mode'>): boolean => s.offline_mode === 'true';
