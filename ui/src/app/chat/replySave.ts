// A reply the page saves goes with its own state: finished, or cut (stopped, interrupted, to be
// continued). A reply the engine is still writing keeps the state the engine gives it meanwhile
// (cut), so that no save made while it streams records it finished.
import { call } from '../../native/commands';
import type { Message } from '../../types';
import { turn } from './turnState';

export function saveReply(m: Pick<Message, 'id' | 'content' | 'unfinished'>): Promise<null> {
  const state = turn.writing === m.id ? {} : { unfinished: m.unfinished === true };
  return call('update_message_content', { id: m.id, content: m.content, ...state });
}
