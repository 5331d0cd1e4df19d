export type Screen =
  | 'welcome' | 'onboarding' | 'chat' | 'models' | 'sources' | 'stats' | 'settings' | 'assistant' | 'personalization';

/** The screens drawn as a sheet over the chat. */
export const SHEET_SCREENS: readonly Screen[] = ['models', 'sources', 'stats', 'settings', 'assistant', 'personalization'];

export interface UiFields {
  ready: boolean;
  screen: Screen;
  statusText: string;
  error: string | null;
  downloadPct: number | null;
}

export const initialUiFields = (): UiFields => ({
  ready: false,
  screen: 'onboarding',
  statusText: '',
  error: null,
  downloadPct: null,
});
