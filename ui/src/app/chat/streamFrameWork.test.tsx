// @vitest-environment jsdom
// The work of one frame of a streaming reply, counted in the whole page: the components React
// works on in a frame stay as many however long the reply has grown, and the composer is drawn
// again only when what it shows changes. A click waits for the frame in progress, so a frame
// that grew with the reply would answer it late.
import { act } from 'react';
import { cleanup, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CONVERSATION } from '../../test/bootFixtures';
import { bootChat, calls, chat, resetChat, typeAndSend } from '../../test/chatHarness';
import { handFrames } from '../../test/handFrames';

// React reports each commit to a developer tools hook when one is present as it loads. A
// component it did not work on keeps its node of the last commit; one it worked on gets a new one.
const commits = vi.hoisted(() => {
  const state = { last: new Set<object>(), worked: 0 };
  type Fiber = { child: Fiber | null; sibling: Fiber | null };
  const walk = (f: Fiber | null, seen: Set<object>) => {
    for (let n = f; n; n = n.sibling) {
      seen.add(n);
      walk(n.child, seen);
    }
  };
  (globalThis as Record<string, unknown>).__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
    supportsFiber: true,
    inject: () => 1,
    checkDCE: () => {},
    onScheduleFiberRoot: () => {},
    onCommitFiberUnmount: () => {},
    onPostCommitFiberRoot: () => {},
    onCommitFiberRoot: (_id: number, root: { current: Fiber }) => {
      const seen = new Set<object>();
      walk(root.current, seen);
      for (const f of seen) if (!state.last.has(f)) state.worked++;
      state.last = seen;
    },
  };
  return state;
});

const composerDrawn = vi.hoisted(() => ({ count: 0 }));
vi.mock('../../components/chat/Composer', async (original) => {
  const real = await original<typeof import('../../components/chat/Composer')>();
  return {
    ...real,
    Composer: (p: Parameters<typeof real.Composer>[0]) => {
      composerDrawn.count++;
      return real.Composer(p);
    },
  };
});
vi.mock('../sound', () => ({ playDoneSound: vi.fn() }));

const drawHandFrame = handFrames();
const drawFrame = () => act(drawHandFrame);

beforeEach(() => {
  resetChat();
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  delete window.__QUOREL__;
});

const id = { conversation_id: CONVERSATION.id, message_id: 'a1' };
// Pieces of about 8 characters with a blank line every 100 characters or so, 16 a frame: a
// thousand tokens a second at sixty frames.
const WORDS = ['Le chat ', 'dort sur', ' le cana', 'pé, **pu', 'is** il ', 'mange. ', 'Voir `ls', '` ici. '];
const PER_FRAME = 16;

async function streamStarted() {
  await bootChat({ list_conversations: () => [CONVERSATION] });
  typeAndSend('Raconte');
  await waitFor(() => expect(calls('chat_stream')).toHaveLength(1));
  chat.fake.emit('chat:start', { ...id, content: '' });
  drawFrame();
}

/** Streams tokens up to `upTo`, a frame every PER_FRAME; `watch` sees each frame's token count. */
function streamTo(from: number, upTo: number, watch: (token: number) => void = () => {}) {
  for (let i = from; i < upTo; i++) {
    let t = WORDS[i % WORDS.length];
    if (i % 13 === 12) t += '\n\n';
    chat.fake.emit('chat:token', { ...id, token: t });
    if (i % PER_FRAME === PER_FRAME - 1) {
      drawFrame();
      watch(i + 1);
    }
  }
}

/** The components React worked on over the next `n` frames of the stream, from token `from`. */
function workOver(from: number, n: number): number {
  const before = commits.worked;
  streamTo(from, from + n * PER_FRAME);
  return commits.worked - before;
}

describe('a frame of a streaming reply', () => {
  it('works on as many components at 10,000 tokens as at 1,000', async () => {
    await streamStarted();
    streamTo(0, 1000);
    const early = workOver(1000, 30);
    streamTo(1000 + 30 * PER_FRAME, 10000);
    const late = workOver(10000, 30);
    expect(late).toBeLessThan(early * 1.5);
  }, 120000);

  it('draws the composer again only when its percentage changes', async () => {
    await streamStarted();
    const shown = () => document.querySelector('.composer-context-pct')?.textContent;
    let changes = 0;
    let last = shown();
    composerDrawn.count = 0;
    streamTo(0, 3000, () => {
      if (shown() !== last) changes++;
      last = shown();
    });
    expect(changes).toBeGreaterThan(0);
    // Once more when the reply's first text makes the thread one that can be compacted.
    expect(composerDrawn.count).toBeLessThanOrEqual(changes + 1);
  }, 120000);
});
