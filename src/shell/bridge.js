// window.__QUOREL__: the page's one door to native. Installed at document start, before any
// script of the page runs, and frozen so the page cannot replace it.
(() => {
  const handler = window.webkit.messageHandlers.quorel;
  const call = async (message) => {
    const reply = JSON.parse(await handler.postMessage(JSON.stringify(message)));
    if (Object.prototype.hasOwnProperty.call(reply, 'error')) throw reply.error;
    return reply.ok;
  };
  const service = (name, args) => call({ kind: 'service', name, args: args ?? {} });

  const listeners = new Map();
  let nextId = 1;
  const subscribe = (event, cb) => {
    if (typeof cb !== 'function') throw new TypeError('listener must be a function');
    const id = nextId++;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, cb);
    return () => { listeners.get(event)?.delete(id); };
  };
  const deliver = (event, payload) => {
    for (const cb of [...(listeners.get(event)?.values() ?? [])]) {
      try { cb(payload); } catch (e) { console.error(e); }
    }
  };

  const bridge = {
    invoke: (cmd, args) => call({ kind: 'invoke', cmd: String(cmd), args: args ?? {} }),
    listen: async (event, cb) => subscribe(String(event), cb),
    app: Object.freeze({ getVersion: () => service('app.getVersion') }),
    dialog: Object.freeze({ open: (options) => service('dialog.open', options) }),
    clipboard: Object.freeze({ writeText: (text) => service('clipboard.writeText', { text: String(text) }) }),
    window: Object.freeze({
      minimize: () => service('window.minimize'),
      toggleMaximize: () => service('window.toggleMaximize'),
      close: () => service('window.close'),
      isMaximized: () => service('window.isMaximized'),
      isFullscreen: () => service('window.isFullscreen'),
      onResized: async (cb) => subscribe('__window:resized', cb),
      startDragging: () => service('window.startDragging'),
    }),
    onDragDrop: async (cb) => subscribe('__window:drag-drop', cb),
    platform: '@PLATFORM@',
  };
  Object.defineProperty(bridge, '__deliver', { value: deliver });
  Object.defineProperty(window, '__QUOREL__', { value: Object.freeze(bridge), writable: false, configurable: false });
})();
