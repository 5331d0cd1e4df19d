import type { StoreState } from '../../types';
import { SHEET_SCREENS } from './state';

export const selectIsSheet = (s: StoreState) => SHEET_SCREENS.includes(s.screen);
