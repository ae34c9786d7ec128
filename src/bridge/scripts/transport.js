// The invoke transport: the `ipc` custom scheme first, posted messages for
// the rest of the page's life once a request to the scheme has failed.
(function () {
  const bridge = window.__quorvin_bridge__;
  const invokeKey = __INVOKE_KEY__;
  const osName = __OS_NAME__;
  const fetchChannelDataCommand = __FETCH_CHANNEL_DATA_COMMAND__;
  const fetchManyChannelDataCommand = __FETCH_MANY_CHANNEL_DATA_COMMAND__;
  const serializeHookKey = '__quorvin_to_ipc__';
  let customProtocolFailed = false;
  // Posted messages carry a key of this document's own, which the shell
  // hands over once the document has committed (a key shared by every page
  // would let a page that is being replaced post as its successor). Calls
  // made before it arrives wait here, in order.
  let documentKey = null;
  // The posted message's last members, the two keys, written once per key.
  let keysText = '';
  let heldMessages = [];

  // The key under which this document receives the shell's deliveries
  // (events, channel messages), drawn here, before any of the page's
  // scripts run, and sent with every call so that what the call sets up is
  // delivered to this document alone. The core script takes it over through
  // a hand-over it removes at once.
  const deliveryKey = (function () {
    const bytes = window.crypto.getRandomValues(new Uint8Array(16));
    let text = '';
    for (let i = 0; i < bytes.length; i += 1) text += (bytes[i] < 16 ? '0' : '') + bytes[i].toString(16);
    return text;
  })();
  Object.defineProperty(bridge, '__quorvin_delivery_key_handover__', {
    value: () => deliveryKey,
    writable: false,
    configurable: true,
    enumerable: false,
  });

  // The payload encoding's replacer, applied at every level of a value.
  function replaceForIpc(_key, item) {
    if (item instanceof Map) return Object.fromEntries(item.entries());
    if (item instanceof Uint8Array) return Array.from(item);
    if (item instanceof ArrayBuffer) return Array.from(new Uint8Array(item));
    if (item !== null && typeof item === 'object' && serializeHookKey in item) {
      return item[serializeHookKey]();
    }
    return item;
  }

  // Binary values go as bytes; everything else as JSON text.
  function encodePayload(value) {
    if (value instanceof ArrayBuffer || ArrayBuffer.isView(value) || Array.isArray(value)) {
      return { contentType: 'application/octet-stream', data: value };
    }
    return { contentType: 'application/json', data: JSON.stringify(value, replaceForIpc) };
  }

  function asRequestBody(data) {
    return Array.isArray(data) ? Uint8Array.from(data) : data;
  }

  function schemeUrl(cmd) {
    const base = osName === 'windows' || osName === 'android' ? 'http://ipc.localhost/' : 'ipc://localhost/';
    return base + encodeURIComponent(cmd);
  }

  // A call without headers of its own sends a plain record: the engine
  // takes one faster than a Headers object (about 30 us of a 0.5 ms round
  // trip when measured). The caller's headers go through Headers, whose
  // `set` replaces a name in any letter case.
  function requestHeaders(options, contentType, callback, error) {
    const bridgeHeaders = {
      'Content-Type': contentType,
      'Quorvin-Callback': String(callback),
      'Quorvin-Error': String(error),
      'Quorvin-Invoke-Key': invokeKey,
      'Quorvin-Delivery-Key': deliveryKey,
    };
    const own = options && options.headers;
    if (!own) return bridgeHeaders;
    const headers = new Headers(own);
    for (const [name, value] of Object.entries(bridgeHeaders)) headers.set(name, value);
    return headers;
  }

  function sendByCustomProtocol(message) {
    const { cmd, callback, error, payload, options } = message;
    const { contentType, data } = encodePayload(payload);
    const headers = requestHeaders(options, contentType, callback, error);
    fetch(schemeUrl(cmd), { method: 'POST', body: asRequestBody(data), headers }).then(
      (response) => {
        // A call refused for its invoke key is never answered: the shell
        // finishes its request at once, and no callback runs for it.
        if (response.status === 403 && !response.headers.get('Quorvin-Response')) return undefined;
        const target = response.headers.get('Quorvin-Response') === 'ok' ? callback : error;
        const type = (response.headers.get('content-type') || '').split(',')[0];
        let read;
        if (type === 'application/json') read = response.json();
        else if (type === 'text/plain') read = response.text();
        else read = response.arrayBuffer();
        return read.then((value) => bridge.runCallback(target, value));
      },
      (failure) => {
        console.warn('Quorvin: the ipc scheme failed, falling back to posted messages.', failure);
        customProtocolFailed = true;
        sendByPostedMessage(message);
      }
    );
  }

  function sendByPostedMessage(message) {
    if (documentKey === null) {
      heldMessages.push(message);
      return;
    }
    window.ipc.postMessage(postedMessageText(message));
  }

  // The JSON text of a posted call: the message with the invoke-key and
  // delivery-key fields, the whole of it in the payload encoding. Only what
  // the page passed (the command, its options, the payload) goes through
  // the replacer; the fields the bridge fills in are numbers and hex text,
  // which the replacer leaves as they are, so they are written directly:
  // the replacer is a call into script for every value it sees, and a
  // call's envelope has more of them than a small payload.
  let lastCmd = null;
  let lastCmdMember = '';
  function postedMessageText(message) {
    const cmd = message.cmd;
    // A string command is the same text with or without the replacer, which
    // only slows JSON.stringify down; a page calls the same command in runs.
    let cmdMember;
    if (typeof cmd === 'string') {
      if (cmd !== lastCmd) {
        lastCmd = cmd;
        lastCmdMember = field('cmd', JSON.stringify(cmd));
      }
      cmdMember = lastCmdMember;
    } else {
      cmdMember = field('cmd', JSON.stringify(cmd, replaceForIpc));
    }
    return '{' + cmdMember + '"callback":' + message.callback + ',"error":' + message.error +
      ',"options":' + optionsText(message.options) + ',' +
      field('payload', JSON.stringify(message.payload, replaceForIpc)) + keysText;
  }

  // One member and its comma; nothing for a value that JSON leaves out
  // (undefined, a function), as it would leave out the member.
  function field(name, json) {
    return json === undefined ? '' : '"' + name + '":' + json + ',';
  }

  // The caller's options with the scheme-failed flag set; without options
  // of the caller's, just the flag.
  function optionsText(callerOptions) {
    if (!callerOptions) {
      return customProtocolFailed ? '{"customProtocolIpcBlocked":true}' : '{"customProtocolIpcBlocked":false}';
    }
    return JSON.stringify(Object.assign({}, callerOptions, { customProtocolIpcBlocked: customProtocolFailed }),
      replaceForIpc);
  }

  // The shell's side of this document: its key, and the answers to its
  // posted calls, which run only while the page is still the document that
  // made them.
  Object.defineProperty(bridge, '__quorvin_document__', {
    value: Object.freeze({
      key: (key) => {
        documentKey = String(key);
        keysText = '"__quorvin_invoke_key__":' + JSON.stringify(documentKey) + ',"__quorvin_delivery_key__":' +
          JSON.stringify(deliveryKey) + '}';
        const held = heldMessages;
        heldMessages = [];
        // An index loop: the page may have replaced the array iterator, and
        // the shell's scripts reach no code of the page's.
        for (let i = 0; i < held.length; i += 1) sendByPostedMessage(held[i]);
      },
      answer: (key, id, value) => {
        if (documentKey !== null && key === documentKey) bridge.runCallback(id, value);
      },
    }),
    writable: false,
    configurable: false,
  });

  Object.defineProperty(bridge, 'postMessage', {
    value: (message) => {
      const fetchesChannelData = message.cmd === fetchChannelDataCommand || message.cmd === fetchManyChannelDataCommand;
      if (fetchesChannelData || !customProtocolFailed) {
        sendByCustomProtocol(message);
      } else {
        sendByPostedMessage(message);
      }
    },
    writable: false,
    configurable: false,
  });
})();
