import { interfaceLang } from '../../../i18n/translate';
import { isOffline } from '../../../settings/defaults';
import type { StoreState } from '../../types';

export const selectLang = (s: StoreState) => interfaceLang(s.settings.ui_lang);
export const selectOffline = (s: StoreState) => isOffline(s.settings);
