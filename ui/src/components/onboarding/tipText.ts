// The tips speak of the user's machine; the English one that names the Mac names the computer
// on other systems.
import type { Platform } from '../../native/bridge';

export const tipText = (text: string, platform: Platform): string =>
  platform === 'macos' ? text : text.replace(' on your Mac', ' on your computer');
