// Tokens come far faster than the screen draws. Each one reaches the stream cache at once; the
// open thread takes the latest text of its streaming replies once per frame, so the drawing and
// every reader of the store work once a frame whatever the token rate.
import { useStore } from '../../store';
import type { Message } from '../../types';
import { upsert } from './thread';
import { streamCache } from './turnState';
import { isOpen } from './turnThread';

const waiting = new Set<string>();
let frame = 0;

function draw(): void {
  frame = 0;
  const shown: Message[] = [];
  for (const id of waiting) {
    // A reply dropped or left since its token waits no more; a closed conversation is read
    // again from the cache when it is opened.
    const m = streamCache.get(id);
    if (m && isOpen(m.conversation_id)) shown.push(m);
  }
  waiting.clear();
  if (shown.length === 0) return;
  useStore.getState().updateMessages((list) => shown.reduce((l, m) => (l.find((x) => x.id === m.id) === m ? l : upsert(l, m)), list));
}

/** The reply's cached text is shown in the open thread at the next frame. */
export function showAtNextFrame(messageId: string): void {
  waiting.add(messageId);
  if (frame === 0) frame = requestAnimationFrame(draw);
}
