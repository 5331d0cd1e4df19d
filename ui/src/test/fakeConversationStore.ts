// The native store's conversations as the bridge's commands see them: each row keeps its
// insertion number, changes stamp `updated_at` as the store does, and the list comes back in
// the store's order (pinned first, then the latest update, then the later inserted).
import type { Conversation } from '../types';
import type { Handler } from './fakeBridge';

interface Row {
  rowid: number;
  c: Conversation;
}

export interface FakeConversationStore {
  list(): Conversation[];
  handlers: Record<string, Handler>;
}

export function fakeConversationStore(seed: Conversation[]): FakeConversationStore {
  let rowid = 0;
  let clock = 0;
  const rows: Row[] = seed.map((c) => ({ rowid: ++rowid, c: { ...c } }));
  const stamp = () => `2027-01-01T00:00:00.${String(++clock).padStart(9, '0')}+00:00`;
  const find = (id: unknown) => {
    const row = rows.find((r) => r.c.id === id);
    if (!row) throw 'discussion introuvable';
    return row;
  };
  const list = () =>
    [...rows]
      .sort((a, b) => Number(b.c.pinned) - Number(a.c.pinned) || (a.c.updated_at < b.c.updated_at ? 1 : a.c.updated_at > b.c.updated_at ? -1 : 0) || b.rowid - a.rowid)
      .map((r) => ({ ...r.c }));
  const change = (id: unknown, patch: Partial<Conversation>) => {
    const row = find(id);
    row.c = { ...row.c, ...patch };
    return null;
  };
  // A title or pin for a row gone changes nothing and fails nothing, as in the store.
  const changeIfThere = (id: unknown, patch: () => Partial<Conversation>) => (rows.some((r) => r.c.id === id) ? change(id, patch()) : null);
  return {
    list,
    handlers: {
      list_conversations: list,
      get_conversation: ({ id }) => ({ ...find(id).c }),
      create_conversation: ({ title, modelPath, projectId, ephemeral }) => {
        const now = stamp();
        const c: Conversation = {
          id: `new-${rowid + 1}`, title: (title as string) ?? '', model_path: (modelPath as string) ?? null, system_prompt: null,
          project_id: ephemeral ? null : ((projectId as string) ?? null), pinned: false, ephemeral: !!ephemeral, created_at: now, updated_at: now,
        };
        rows.push({ rowid: ++rowid, c });
        return { ...c };
      },
      rename_conversation: ({ id, title }) => changeIfThere(id, () => ({ title: title as string, updated_at: stamp() })),
      pin_conversation: ({ id, pinned }) => changeIfThere(id, () => ({ pinned: pinned as boolean })),
      set_conversation_project: ({ id, projectId }) => change(id, { project_id: (projectId as string) ?? null, updated_at: stamp() }),
      set_conversation_model: ({ id, modelPath }) => change(id, { model_path: modelPath as string, updated_at: stamp() }),
      set_conversation_ephemeral: ({ id, ephemeral }) =>
        change(id, ephemeral ? { ephemeral: true, pinned: false, project_id: null } : { ephemeral: false }),
      delete_conversation: ({ id }) => {
        const at = rows.findIndex((r) => r.c.id === id);
        if (at >= 0) rows.splice(at, 1);
        return null;
      },
    },
  };
}
