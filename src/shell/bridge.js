// window.__QUOREL__: the page's one door to native. Installed at document start, before any
// script of the page runs, and frozen so the page cannot replace it.
(() => {
  const handler = window.webkit.messageHandlers.quorel;
  const hasOwn = (o, k) => Object.prototype.hasOwnProperty.call(o, k);
  // Calls waiting for their answer, by call number. The numbers of one page load start with a
  // random part, so an answer to a call of a page since reloaded finds nothing here.
  const waiting = new Map();
  const load = Array.from(crypto.getRandomValues(new Uint32Array(2)), (n) => n.toString(16)).join('');
  let lastCall = 0;
  const settle = (call, reply) => {
    const pending = waiting.get(call);
    if (!pending) return;
    waiting.delete(call);
    if (hasOwn(reply, 'error')) pending.reject(reply.error);
    else pending.resolve(reply.ok);
  };
  // Native answers a call by running this with the answer's JSON text, or at once in the
  // message's reply when it cannot read the message.
  const answer = (call, text) => settle(call, JSON.parse(text));
  const call = (message) => new Promise((resolve, reject) => {
    const id = `${load}-${++lastCall}`;
    const text = JSON.stringify({ ...message, call: id });
    waiting.set(id, { resolve, reject });
    handler.postMessage(text).then(
      (text) => { const reply = JSON.parse(text); if (hasOwn(reply, 'ok') || hasOwn(reply, 'error')) settle(id, reply); },
      (e) => settle(id, { error: String(e) }));
  });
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
  Object.defineProperty(bridge, '__answer', { value: answer });
  Object.defineProperty(window, '__QUOREL__', { value: Object.freeze(bridge), writable: false, configurable: false });
})();
