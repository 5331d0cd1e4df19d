// A reply the store refused (a full disk) stays on screen marked unsaved; the user saves it
// again once there is room, and the stored text is then the one that was shown.
import { friendlyError } from '../../errors/friendlyError';
import { tr } from '../../i18n/useT';
import { useStore } from '../../store';
import { saveReply } from './replySave';
import { streamCache } from './turnState';

const store = useStore.getState;

export async function saveUnsavedReply(id: string): Promise<void> {
  const shown = store().messages.find((m) => m.id === id && m.unsaved);
  if (!shown) return;
  try {
    await saveReply(shown);
  } catch (e) {
    store().pushToast('error', friendlyError(e));
    return;
  }
  const saved = ({ unsaved: _, ...m }: typeof shown) => m;
  const cached = streamCache.get(id);
  if (cached?.unsaved) streamCache.set(id, saved(cached));
  store().updateMessages((list) => list.map((m) => (m.id === id && m.content === shown.content ? saved(m) : m)));
  store().pushToast('success', tr('app.toastReplySaved'));
}
