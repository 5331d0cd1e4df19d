import { call } from '../native/commands';

/** Opens an address in the system browser (the update offer). */
export const openExternal = (url: string): Promise<void> => call('open_external_url', { url }).then(() => {});
