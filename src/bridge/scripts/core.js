// The core bundle: pattern record, ipc, callbacks, invoke and the event
// dispatch function. The placeholder on the next line becomes a line that
// freezes Object.prototype when the configuration asks for it, else nothing.
__FREEZE_PROTOTYPE__
(function () {
  const bridge = window.__quorvin_bridge__;
  function defineReadOnly(target, name, value) {
    Object.defineProperty(target, name, { value, writable: false, configurable: false, enumerable: true });
  }
  function deepFreeze(object) {
    for (const name of Object.getOwnPropertyNames(object)) {
      const value = object[name];
      if (value && typeof value === 'object') deepFreeze(value);
    }
    return Object.freeze(object);
  }

  const pattern = deepFreeze(__PATTERN__);
  defineReadOnly(bridge, 'pattern', pattern);

  defineReadOnly(bridge, 'ipc', (message) => {
    if (pattern.pattern === 'brownfield') {
      bridge.postMessage(message);
    } else {
      console.error('Quorvin: unknown bridge pattern, message dropped:', pattern.pattern);
    }
  });

  const callbacks = new Map();

  // A random id that no registered callback holds. With tens of thousands
  // of calls outstanding (a channel streaming many fetched messages), two
  // 32-bit draws do meet, and the later callback would replace the earlier:
  // one call would never settle and another would settle with its answer.
  function randomId() {
    let id;
    do {
      id = window.crypto.getRandomValues(new Uint32Array(1))[0];
    } while (callbacks.has(id));
    return id;
  }

  defineReadOnly(bridge, 'convertFileSrc', (filePath, protocol = 'asset') =>
    protocol + '://localhost/' + encodeURIComponent(filePath));

  defineReadOnly(bridge, 'transformCallback', (callback, once = false) => {
    const id = randomId();
    callbacks.set(id, (data) => {
      if (once) callbacks.delete(id);
      return callback && callback(data);
    });
    return id;
  });

  defineReadOnly(bridge, 'unregisterCallback', (id) => {
    callbacks.delete(id);
  });

  defineReadOnly(bridge, 'runCallback', (id, data) => {
    const callback = callbacks.get(id);
    if (callback) {
      callback(data);
    } else {
      console.warn('Quorvin: no callback with id ' + id + '; the page was probably reloaded.');
    }
  });

  defineReadOnly(bridge, 'callbacks', callbacks);

  // Calls made before `ipc` exists wait here, checked every 50 ms.
  const waiting = [];
  let retryTimer = null;
  function flushWaiting() {
    retryTimer = null;
    if (!bridge.ipc) {
      retryTimer = setTimeout(flushWaiting, 50);
      return;
    }
    while (waiting.length) bridge.ipc(waiting.shift());
  }

  defineReadOnly(bridge, 'invoke', (cmd, payload = {}, options) =>
    new Promise((resolve, reject) => {
      const callback = bridge.transformCallback((result) => {
        resolve(result);
        bridge.unregisterCallback(error);
      }, true);
      const error = bridge.transformCallback((failure) => {
        reject(failure);
        bridge.unregisterCallback(callback);
      }, true);
      const message = { cmd, callback, error, payload, options };
      if (bridge.ipc) {
        bridge.ipc(message);
      } else {
        waiting.push(message);
        if (retryTimer === null) retryTimer = setTimeout(flushWaiting, 50);
      }
    }));

  // Event delivery: the native side calls this with the event and the ids of
  // this page's listeners that should receive it.
  Object.defineProperty(window, '__internal_unstable_listeners_function_id__', {
    value: (eventData, ids) => {
      const registry = window['__internal_unstable_listeners_object_id__'];
      const listeners = registry && registry[eventData.event];
      if (!listeners) return;
      for (const id of ids) {
        const entry = listeners[id];
        if (entry) {
          eventData.id = id;
          bridge.runCallback(entry.handlerId, eventData);
        }
      }
    },
    writable: false,
    configurable: false,
  });
})();
