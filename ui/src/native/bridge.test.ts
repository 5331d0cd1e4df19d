// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import * as bridge from './bridge';
import { createFakeBridge, installFakeBridge } from '../test/fakeBridge';

afterEach(() => {
  delete window.__QUOREL__;
});

describe('bridge wrapper', () => {
  it('passes arguments through and resolves the native answer', async () => {
    const fake = installFakeBridge(createFakeBridge({ get_app_data_dir: () => '/home/u/.local/share/Quorel' }));
    await expect(bridge.invoke<string>('get_app_data_dir')).resolves.toBe('/home/u/.local/share/Quorel');
    expect(fake.calls).toEqual([{ cmd: 'get_app_data_dir', args: {} }]);
  });

  it('passes a rejection string through unchanged', async () => {
    installFakeBridge(
      createFakeBridge({
        get_boot: () => {
          throw 'Mode hors-ligne activé : aucune connexion réseau.';
        },
      }),
    );
    await expect(bridge.invoke('get_boot', {})).rejects.toBe('Mode hors-ligne activé : aucune connexion réseau.');
  });

  it('stops delivering events after unlisten', async () => {
    const fake = installFakeBridge(createFakeBridge());
    const seen: unknown[] = [];
    const unlisten = await bridge.listen('chat:token', (p) => seen.push(p));
    fake.emit('chat:token', { token: 'a' });
    unlisten();
    fake.emit('chat:token', { token: 'b' });
    expect(seen).toEqual([{ token: 'a' }]);
  });

  it('reports a missing bridge clearly', async () => {
    await expect(bridge.invoke('get_app_data_dir')).rejects.toBe(bridge.MISSING_BRIDGE);
    await expect(bridge.getVersion()).rejects.toThrow(bridge.MISSING_BRIDGE);
    await expect(bridge.listen('chat:token', () => {})).rejects.toThrow(bridge.MISSING_BRIDGE);
    expect(bridge.platform()).toBe('linux');
  });

  it('forwards shell services', async () => {
    const fake = installFakeBridge(createFakeBridge({}, 'macos'));
    await bridge.windowControls.minimize();
    await bridge.windowControls.startDragging();
    await bridge.writeClipboardText('bonjour');
    expect(fake.windowCalls).toEqual(['minimize', 'startDragging']);
    expect(fake.clipboardText).toEqual(['bonjour']);
    expect(bridge.platform()).toBe('macos');
    await expect(bridge.getVersion()).resolves.toBe('0.2.2');
  });
});
