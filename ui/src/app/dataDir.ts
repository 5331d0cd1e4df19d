import { errorText } from '../errors/friendlyError';
import { call } from '../native/commands';

/** The data folder's path, or the failure's text. */
export const dataDirText = (): Promise<string> => call('get_app_data_dir').then((d) => d, (e) => errorText(e));

/** Opens an address in the system browser (the update offer). */
export const openExternal = (url: string): Promise<void> => call('open_external_url', { url }).then(() => {});
