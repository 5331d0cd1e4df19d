import { writeClipboardText } from '../native/bridge';

/** Copies trimmed text: the shell's clipboard first, the web view's own as a fallback. */
export async function copyText(text: string): Promise<boolean> {
  const value = text.trim();
  if (!value) return false;
  try {
    await writeClipboardText(value);
    return true;
  } catch {
    try {
      await navigator.clipboard.writeText(value);
      return true;
    } catch {
      return false;
    }
  }
}
