import { PAGE_DEFAULTS, type Settings } from '../../../settings/defaults';

export interface SettingsFields {
  settings: Settings;
}

export const initialSettingsFields = (): SettingsFields => ({ settings: { ...PAGE_DEFAULTS } });
