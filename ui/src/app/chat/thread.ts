// Small helpers over the thread of the open conversation.
import type { Message } from '../../types';
import { isBlank } from '../../util/text';
import { nowRfc3339 } from '../../util/time';

export const PENDING_PREFIX = '__pending__';
export const isPending = (id: string): boolean => id.startsWith(PENDING_PREFIX);
/** The empty reply that shows a turn in its conversation until the reply's first event. */
export const placeholderFor = (conversationId: string): Message => ({
  id: PENDING_PREFIX + conversationId, conversation_id: conversationId, role: 'assistant', content: '', created_at: nowRfc3339(),
});
export const optimisticUserId = (): string => `__pending_user__${Date.now()}`;

/** The thread without replies of blank text. */
export const withoutBlankReplies = (messages: readonly Message[]): Message[] =>
  messages.filter((m) => !(m.role === 'assistant' && isBlank(m.content)));

/** The thread without the page's placeholders. */
export const withoutPending = (messages: readonly Message[]): Message[] =>
  messages.filter((m) => !isPending(m.id) && !m.id.startsWith('__pending_user__'));

/** Replaces the message with the same id, or appends it. */
export function upsert(messages: readonly Message[], m: Message): Message[] {
  const i = messages.findIndex((x) => x.id === m.id);
  if (i < 0) return [...messages, m];
  const out = messages.slice();
  out[i] = m;
  return out;
}

/** Sorted by `created_at` compared as text (stable). */
export const byCreatedAt = (messages: readonly Message[]): Message[] =>
  messages.slice().sort((a, b) => (a.created_at < b.created_at ? -1 : a.created_at > b.created_at ? 1 : 0));

export const lastIndexWhere = <T,>(list: readonly T[], f: (x: T) => boolean): number => {
  for (let i = list.length - 1; i >= 0; i--) if (f(list[i])) return i;
  return -1;
};

/** The temperature sent: the setting as a number, 0.7 when it is not a non-zero number. */
export function temperatureOf(setting: string): number {
  const n = setting.trim() === '' ? NaN : Number(setting);
  return Number.isFinite(n) && n !== 0 ? n : 0.7;
}
