// What the general settings sheet asks of the shell and the native side: the version, the
// data folder and its opening.
import { call } from '../../native/commands';
import { getVersion } from '../../native/bridge';

/** "v0.2.2", or "-" when the shell does not answer. */
export async function appVersionText(): Promise<string> {
  try {
    return `v${await getVersion()}`;
  } catch {
    return '-';
  }
}

export const appDataDir = (): Promise<string> => call('get_app_data_dir');

export const openAppDataDir = (): Promise<null> => call('open_app_data_dir');
