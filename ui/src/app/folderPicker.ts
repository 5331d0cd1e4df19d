// The shell's folder picker: one folder, or null when the user chose nothing.
import { openDialog } from '../native/bridge';

export async function pickFolder(title: string): Promise<string | null> {
  const chosen = await openDialog({ title, directory: true, multiple: false });
  return typeof chosen === 'string' && chosen !== '' ? chosen : null;
}
