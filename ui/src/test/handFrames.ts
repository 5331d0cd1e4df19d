// Animation frames drawn by the test: a `requestAnimationFrame` callback runs only when the test
// draws a frame. Call `handFrames()` once in a test file; draw with the function it returns.
import { beforeEach, vi } from 'vitest';

export function handFrames(): () => void {
  let frames: FrameRequestCallback[] = [];
  beforeEach(() => {
    frames = [];
    vi.spyOn(window, 'requestAnimationFrame').mockImplementation((f) => frames.push(f));
  });
  return () => {
    const due = frames;
    frames = [];
    due.forEach((f) => f(performance.now()));
  };
}
