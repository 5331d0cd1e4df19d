// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createFakeBridge, installFakeBridge } from '../test/fakeBridge';
import { copyText } from './clipboard';

afterEach(() => {
  delete window.__QUOREL__;
  vi.restoreAllMocks();
});

describe('copying text', () => {
  it('copies the trimmed text through the shell', async () => {
    const fake = installFakeBridge(createFakeBridge());
    await expect(copyText('  /data/Quorel \n')).resolves.toBe(true);
    expect(fake.clipboardText).toEqual(['/data/Quorel']);
  });

  it('counts an empty text as a failure', async () => {
    const fake = installFakeBridge(createFakeBridge());
    await expect(copyText('   ')).resolves.toBe(false);
    expect(fake.clipboardText).toEqual([]);
  });

  it('falls back to the web view clipboard, and fails when both do', async () => {
    const fake = installFakeBridge(createFakeBridge());
    fake.clipboard.writeText = () => Promise.reject('refusé');
    const writeText = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    await expect(copyText('a')).resolves.toBe(true);
    expect(writeText).toHaveBeenCalledWith('a');
    writeText.mockImplementation(() => Promise.reject(new Error('no')));
    await expect(copyText('a')).resolves.toBe(false);
  });
});
