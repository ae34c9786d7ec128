// The core bundle: pattern record, ipc, callbacks, invoke and the entry for
// the shell's deliveries (events, channel messages). The placeholder on the
// next line becomes a line that freezes Object.prototype when the
// configuration asks for it, else nothing.
__FREEZE_PROTOTYPE__
(function () {
  const bridge = window.__quorvin_bridge__;
  const fetchChannelDataCommand = __FETCH_CHANNEL_DATA_COMMAND__;
  const fetchManyChannelDataCommand = __FETCH_MANY_CHANNEL_DATA_COMMAND__;
  const channelIdHeader = __CHANNEL_ID_HEADER__;
  // What this script uses after injection is taken now, before any script
  // of the page runs: a page can replace globals and prototype methods
  // (Object.defineProperty, crypto.getRandomValues, Map.prototype.get,
  // Array.prototype[Symbol.iterator]...), and the delivery path must reach
  // none of the page's code until it has checked that the delivery is this
  // document's.
  const defineProperty = Object.defineProperty;
  const createObject = Object.create;
  const setPrototypeOf = Object.setPrototypeOf;
  const StringConstructor = String;
  const MapConstructor = Map;
  const mapMethods = Map.prototype;
  const freeze = Object.freeze;
  const apply = Reflect.apply;
  const promiseThen = Promise.prototype.then;
  const PromiseConstructor = Promise;
  const Uint32ArrayConstructor = Uint32Array;
  const Uint8ArrayConstructor = Uint8Array;
  const ArrayBufferConstructor = ArrayBuffer;
  const sliceBuffer = ArrayBuffer.prototype.slice;
  const cryptoObject = window.crypto;
  const getRandomValues = cryptoObject.getRandomValues;
  const consoleObject = console;
  const warn = console.warn;
  const logError = console.error;

  // The key under which this document receives the shell's deliveries: the
  // transport script drew it and sends it with every call. It is taken from
  // the bridge object here and the hand-over removed before the page's own
  // scripts run.
  const takeDeliveryKey = bridge.__quorvin_delivery_key_handover__;
  delete bridge.__quorvin_delivery_key_handover__;
  const deliveryKey = takeDeliveryKey();

  function defineReadOnly(target, name, value) {
    defineProperty(target, name, { value, writable: false, configurable: false, enumerable: true });
  }
  function deepFreeze(object) {
    for (const name of Object.getOwnPropertyNames(object)) {
      const value = object[name];
      if (value && typeof value === 'object') deepFreeze(value);
    }
    return freeze(object);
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

  // The callback table and the listener registry live only here. The
  // registry is an object without a prototype: looking a name up reaches no
  // method a page could replace. The callback table is a Map, as callback
  // ids are 32-bit numbers: as property names of an object they are array
  // indices spread over four billion, which the engine keeps in a slow
  // sparse store, looked up outside compiled code on every call and answer.
  // The Map has no prototype either and carries its own copies of the
  // methods it uses, taken before any page script ran. Its keys are ids as
  // strings, the names they were as properties, so that 7 and "7" remain
  // the same callback.
  function privateMap() {
    const map = new MapConstructor();
    setPrototypeOf(map, null);
    for (const name of ['get', 'set', 'has', 'delete']) defineReadOnly(map, name, mapMethods[name]);
    return map;
  }
  const callbacks = privateMap();
  const listeners = createObject(null);

  // Callback ids are drawn in batches: one call to the random source serves
  // many calls of the page. The batch's size is a constant, not read from
  // the array, whose length is a getter a page could replace.
  const randomBatchSize = 64;
  const randomBatch = new Uint32ArrayConstructor(randomBatchSize);
  let randomLeft = 0;
  function randomUint32() {
    if (randomLeft === 0) {
      apply(getRandomValues, cryptoObject, [randomBatch]);
      randomLeft = randomBatchSize;
    }
    randomLeft -= 1;
    return randomBatch[randomBatchSize - 1 - randomLeft];
  }

  // A random id that no registered callback holds. With tens of thousands
  // of calls outstanding (a channel streaming many fetched messages), two
  // 32-bit draws do meet, and the later callback would replace the earlier:
  // one call would never settle and another would settle with its answer.
  function randomId() {
    let id;
    do {
      id = randomUint32();
    } while (callbacks.has(StringConstructor(id)));
    return id;
  }

  function transformCallback(callback, once = false) {
    const id = randomId();
    const key = StringConstructor(id);
    callbacks.set(key, (data) => {
      if (once) callbacks.delete(key);
      return callback && callback(data);
    });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(StringConstructor(id));
  }

  function runCallback(id, data) {
    const callback = callbacks.get(StringConstructor(id));
    if (callback) {
      callback(data);
    } else {
      apply(warn, consoleObject, ['Quorvin: no callback with id ' + id + '; the page was probably reloaded.']);
    }
  }

  defineReadOnly(bridge, 'convertFileSrc', (filePath, protocol = 'asset') =>
    protocol + '://localhost/' + encodeURIComponent(filePath));
  defineReadOnly(bridge, 'transformCallback', transformCallback);
  defineReadOnly(bridge, 'unregisterCallback', unregisterCallback);
  defineReadOnly(bridge, 'runCallback', runCallback);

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

  function invoke(cmd, payload = {}, options) {
    return new PromiseConstructor((resolve, reject) => {
      // The call's two callbacks, registered as transformCallback would
      // register them, each removing both when it runs; without its
      // wrappers, as every call makes a pair.
      const callback = randomId();
      const callbackKey = StringConstructor(callback);
      callbacks.set(callbackKey, (result) => {
        callbacks.delete(callbackKey);
        callbacks.delete(errorKey);
        resolve(result);
      });
      const error = randomId();
      const errorKey = StringConstructor(error);
      callbacks.set(errorKey, (failure) => {
        callbacks.delete(callbackKey);
        callbacks.delete(errorKey);
        reject(failure);
      });
      const message = { cmd, callback, error, payload, options };
      if (bridge.ipc) {
        bridge.ipc(message);
      } else {
        waiting.push(message);
        if (retryTimer === null) retryTimer = setTimeout(flushWaiting, 50);
      }
    });
  }
  defineReadOnly(bridge, 'invoke', invoke);

  // Drops a listener's callback; its registry entry stays, as a later
  // delivery to it then finds no callback.
  function unregisterListener(event, eventId) {
    const entries = listeners[event];
    const entry = entries && entries[eventId];
    if (entry) unregisterCallback(entry.handlerId);
  }

  // A channel message too large for the script: fetched from the shell,
  // which hands it only to this document. The promise settles once the
  // callback has had the message, or the console the failure.
  function takeOne(callbackId, index, dataId) {
    const headers = createObject(null);
    headers[channelIdHeader] = '' + dataId;
    return apply(promiseThen, invoke(fetchChannelDataCommand, null, { headers }), [
      (response) => runCallback(callbackId, { message: response, index }),
      (failure) => apply(logError, consoleObject, [failure]),
    ]);
  }

  // Several byte messages of one channel, taken in one request and handed to
  // the callback in the order given: `count` of them, their data ids as the
  // header's text, their indexes in `indexes`. The answer holds each
  // message's length (little-endian, 32 bits; all ones for one not taken),
  // then the messages.
  function takeMany(callbackId, count, ids, indexes) {
    const headers = createObject(null);
    headers[channelIdHeader] = ids;
    const failed = (failure) => {
      for (let i = 0; i < count; i += 1) apply(logError, consoleObject, [failure]);
    };
    return apply(promiseThen, invoke(fetchManyChannelDataCommand, null, { headers }), [
      (response) => {
        if (!(response instanceof ArrayBufferConstructor) || response.byteLength < 4 * count) {
          return failed('Quorvin: malformed channel data');
        }
        // The whole table is checked against the body before any message
        // is handed over: a malformed answer delivers nothing.
        const bytes = new Uint8ArrayConstructor(response);
        const lengths = new Uint32ArrayConstructor(count);
        let end = 4 * count;
        for (let i = 0; i < count; i += 1) {
          const at = 4 * i;
          lengths[i] = (bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (bytes[at + 3] << 24)) >>> 0;
          if (lengths[i] !== 0xffffffff) end += lengths[i];
        }
        if (end !== response.byteLength) return failed('Quorvin: malformed channel data');
        let offset = 4 * count;
        for (let i = 0; i < count; i += 1) {
          if (lengths[i] === 0xffffffff) {
            apply(logError, consoleObject, ['data not found']);
            continue;
          }
          const message = apply(sliceBuffer, response, [offset, offset + lengths[i]]);
          offset += lengths[i];
          runCallback(callbackId, { message, index: indexes[i] });
        }
      },
      failed,
    ]);
  }

  // A channel's stored messages are fetched with no more than a few MiB of
  // them on their way at once (and always at least one fetch); the fetches
  // the shell asks for beyond that wait their turn, in order. The engine
  // reads every answer it has been handed in turns of 8 KiB, so a hundred
  // large answers handed over together arrive interleaved, each held until
  // nearly all of them end, and each joined into its ArrayBuffer long after
  // its bytes left the cache. A few at a time, they arrive one after
  // another, and the web process holds a few messages rather than the whole
  // stream (the rest wait in the shell's queue). More than one, so that the
  // next answer is on its way while the page takes the last.
  const mostChannelBytesInFlight = 4 * 1024 * 1024;
  // Groups of several messages that waited their turn together are taken
  // in one request, up to the most ids the shell reads from one: while the
  // page's requests wait, the shell's groups grow no larger than what
  // became ready in one turn of its loop.
  const mostIdsPerRequest = __FETCH_MANY_MOST_IDS__;
  // By channel callback id: the fetches and bytes in flight, and the first
  // and last of the fetches waiting, as a list of
  // { size, index, dataId, next } for one message, or
  // { size, count, ids, indexes, next } for several.
  const channelFetches = privateMap();
  function fetchInTurn(callbackId, job) {
    const key = StringConstructor(callbackId);
    let turns = channelFetches.get(key);
    if (!turns) {
      turns = createObject(null);
      turns.running = 0;
      turns.bytes = 0;
      turns.first = null;
      turns.last = null;
      channelFetches.set(key, turns);
    }
    const fits = (bytes) => turns.running === 0 || turns.bytes + bytes <= mostChannelBytesInFlight;
    const run = (started) => {
      turns.running += 1;
      turns.bytes += started.size;
      const done = () => {
        turns.running -= 1;
        turns.bytes -= started.size;
        while (turns.first && fits(turns.first.size)) run(nextWaiting());
        if (turns.running === 0) channelFetches.delete(key);
      };
      const taken = started.indexes
        ? takeMany(callbackId, started.count, started.ids, started.indexes)
        : takeOne(callbackId, started.index, started.dataId);
      apply(promiseThen, taken, [done, done]);
    };
    // The first waiting job, with the groups behind it joined to it while
    // they fit in one request.
    const nextWaiting = () => {
      const first = turns.first;
      turns.first = first.next;
      if (first.indexes) {
        while (turns.first && turns.first.indexes && first.count + turns.first.count <= mostIdsPerRequest &&
               fits(first.size + turns.first.size)) {
          const joined = turns.first;
          turns.first = joined.next;
          for (let i = 0; i < joined.count; i += 1) first.indexes[first.count + i] = joined.indexes[i];
          first.count += joined.count;
          first.ids += ',' + joined.ids;
          first.size += joined.size;
        }
      }
      if (!turns.first) turns.last = null;
      return first;
    };
    if (!turns.first && fits(job.size)) return run(job);
    job.next = null;
    if (turns.last) {
      turns.last.next = job;
    } else {
      turns.first = job;
    }
    turns.last = job;
  }

  // A job for fetchInTurn; a size the shell did not give counts as none.
  function channelJob(size) {
    const job = createObject(null);
    job.size = size > 0 ? size : 0;
    job.indexes = null;
    return job;
  }

  // Where the shell's deliveries enter. Each names the delivery key of the
  // document it is meant for, and runs nothing at all in any other
  // document: that is how a page the view shows in place of the one that
  // listened (the next page, a page of another origin) never sees it.
  defineProperty(bridge, '__quorvin_deliveries__', {
    value: freeze({
      // A listener this document registered with `plugin:event|listen`.
      listen: (key, event, eventId, target, handlerId) => {
        if (key !== deliveryKey) return;
        let entries = listeners[event];
        if (!entries) {
          entries = createObject(null);
          listeners[event] = entries;
        }
        entries[eventId] = freeze({ target, handlerId });
      },
      unlisten: (key, event, eventId) => {
        if (key === deliveryKey) unregisterListener(event, eventId);
      },
      // One emission to this web view: pairs of a document's key and the
      // ids of its listeners that the emission reaches.
      emit: (eventData, deliveries) => {
        for (let i = 0; i < deliveries.length; i += 1) {
          if (deliveries[i][0] !== deliveryKey) continue;
          const entries = listeners[eventData.event];
          if (!entries) return;
          const ids = deliveries[i][1];
          for (let j = 0; j < ids.length; j += 1) {
            const entry = entries[ids[j]];
            if (!entry) continue;
            defineProperty(eventData, 'id', { value: ids[j], writable: true, enumerable: true, configurable: true });
            runCallback(entry.handlerId, eventData);
          }
        }
      },
      // A channel message or the channel's end record.
      channel: (key, callbackId, record) => {
        if (key === deliveryKey) runCallback(callbackId, record);
      },
      // A small byte message, given as its byte values: handed to the
      // callback as an ArrayBuffer, as a fetched one is. The length is read
      // once; values the shell never sends (not a byte) become what a
      // Uint8Array makes of them.
      channelBytes: (key, callbackId, index, values) => {
        if (key !== deliveryKey) return;
        const count = values.length;
        const bytes = new Uint8ArrayConstructor(count);
        for (let i = 0; i < count; i += 1) bytes[i] = values[i];
        runCallback(callbackId, { message: bytes.buffer, index });
      },
      // A channel message too large for the script, of `size` bytes.
      fetch: (key, callbackId, index, dataId, size) => {
        if (key !== deliveryKey) return;
        const job = channelJob(size);
        job.index = index;
        job.dataId = dataId;
        fetchInTurn(callbackId, job);
      },
      // Several such messages of one channel, ready together, of `size`
      // bytes in all: taken in one request.
      fetchMany: (key, callbackId, indexes, dataIds, size) => {
        if (key !== deliveryKey) return;
        const job = channelJob(size);
        job.count = indexes.length;
        job.ids = '';
        // Kept in an object of the script's own: a join with another group
        // writes to it, and an array's missing elements are looked up on a
        // prototype the page can reach.
        job.indexes = createObject(null);
        for (let i = 0; i < job.count; i += 1) {
          job.ids += (i ? ',' : '') + dataIds[i];
          job.indexes[i] = indexes[i];
        }
        fetchInTurn(callbackId, job);
      },
      // Page code drops a listener locally (the event internals).
      unregisterListener,
    }),
    writable: false,
    configurable: false,
  });
})();
