// The store's order of the conversation list: pinned first, then the latest update, then the
// later inserted. The page knows no insertion number, so a row placed among rows of the same
// keys goes first, where the latest inserted goes.
import type { Conversation } from '../../../types';

/** Whether `row` goes before `other` in the list. */
function goesBefore(row: Conversation, other: Conversation): boolean {
  if (row.pinned !== other.pinned) return row.pinned;
  return row.updated_at >= other.updated_at;
}

/** The list with `row` in its place, replacing the row of the same id. */
export function withRowPlaced(list: Conversation[], row: Conversation): Conversation[] {
  const rest = list.filter((c) => c.id !== row.id);
  const at = rest.findIndex((c) => goesBefore(row, c));
  if (at < 0) return [...rest, row];
  return [...rest.slice(0, at), row, ...rest.slice(at)];
}

export const withoutRow = (list: Conversation[], id: string): Conversation[] => list.filter((c) => c.id !== id);
