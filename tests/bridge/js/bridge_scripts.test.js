// Tests of the injected page scripts in Node.js with a stand-in window:
// payload encoding, response routing, the fallback to posted messages and
// the queue of calls made before `ipc` exists. The scripts are the shell's
// own rendering (render-page-scripts, named by ctest), placeholders filled
// as a page receives them; timers run on a fake clock the tests move.
const test = require('node:test');
const assert = require('node:assert');
const { execFileSync } = require('node:child_process');
const vm = require('node:vm');

const renderer = process.env.QUORVIN_RENDER_PAGE_SCRIPTS;
assert.ok(renderer, 'QUORVIN_RENDER_PAGE_SCRIPTS must name the render-page-scripts program (ctest sets it)');
const pageScripts = JSON.parse(execFileSync(renderer, { encoding: 'utf8' }));

// setTimeout for the page; `advance` moves time on and runs the timers that
// fall due, earliest first.
function fakeClock() {
  let now = 0;
  const timers = [];
  return {
    setTimeout: (callback, delay = 0) => {
      timers.push({ at: now + delay, callback });
      return timers.length;
    },
    advance(ms) {
      const end = now + ms;
      for (;;) {
        timers.sort((a, b) => a.at - b.at);
        if (timers.length === 0 || timers[0].at > end) break;
        const next = timers.shift();
        now = next.at;
        next.callback();
      }
      now = end;
    },
    pending: () => timers.length,
  };
}

// Lets every promise reaction already queued run.
const settled = () => new Promise((resolve) => setImmediate(resolve));

function response(status, headers, body) {
  return {
    status,
    headers: new Headers(headers),
    json: async () => JSON.parse(body),
    text: async () => body,
    arrayBuffer: async () => new TextEncoder().encode(body).buffer,
  };
}

// A page with the bridge scripts loaded; `fetch` is answered by `answer`.
function makePage(answer, { withoutIpc = false, random = () => Math.floor(Math.random() * 2 ** 32) } = {}) {
  const page = { requests: [], posted: [], postedText: [], warnings: [], errors: [], clock: fakeClock() };
  const context = {
    Headers, Map, Uint8Array, Uint32Array, ArrayBuffer, JSON, Promise, Object, Array, String, TextEncoder, Reflect,
    setTimeout: page.clock.setTimeout,
    // The 16 bytes of the delivery key are 0 to 15; callback ids come from
    // `random`.
    crypto: {
      getRandomValues: (array) => {
        if (array instanceof Uint8Array) array.forEach((_, i) => { array[i] = i; });
        else array.forEach((_, i) => { array[i] = random(); });
        return array;
      },
    },
    console: {
      warn: (...args) => page.warnings.push(args.join(' ')),
      error: (...args) => page.errors.push(args.join(' ')),
      log: () => {},
    },
    fetch: async (url, init) => {
      // Kept as fetch reads them: any form of headers becomes a Headers.
      page.requests.push({ url, init: { ...init, headers: new Headers(init.headers) } });
      return answer(url, init);
    },
    ipc: {
      postMessage: (text) => {
        page.postedText.push(text);
        page.posted.push(JSON.parse(text));
      },
    },
    // The drag-region script listens on the document; nothing here presses.
    document: { addEventListener: () => {} },
  };
  context.window = context;
  vm.createContext(context);
  let cut = 0;
  for (let source of pageScripts) {
    if (withoutIpc && source.includes("defineReadOnly(bridge, 'ipc'")) {
      source = source.replace(/defineReadOnly\(bridge, 'ipc'[\s\S]*?\n  \}\);\n/, '');
      assert.ok(!source.includes("'ipc'"), 'the ipc definition was cut out');
      cut += 1;
    }
    vm.runInContext(source, context);
  }
  assert.strictEqual(cut, withoutIpc ? 1 : 0);
  page.bridge = context.__quorvin_bridge__;
  page.context = context;
  return page;
}

test('payloads are encoded as bytes or JSON with the replacer', async () => {
  const page = makePage(() => response(200, { 'Quorvin-Response': 'ok', 'content-type': 'application/json' }, 'null'));
  await page.bridge.invoke('cmd', [1, 2, 3]);
  const binary = page.requests[0].init;
  assert.strictEqual(binary.headers.get('Content-Type'), 'application/octet-stream');
  assert.deepStrictEqual(Array.from(binary.body), [1, 2, 3]);
  assert.strictEqual(binary.headers.get('Quorvin-Invoke-Key'), 'test-key');

  await page.bridge.invoke('plugin:x|y', {
    map: new Map([['a', 1]]),
    bytes: new Uint8Array([4, 5]),
    buffer: new Uint8Array([6]).buffer,
    hooked: { __quorvin_to_ipc__: () => 'replaced' },
  });
  const json = page.requests[1];
  assert.strictEqual(json.url, 'ipc://localhost/plugin%3Ax%7Cy');
  assert.strictEqual(json.init.headers.get('Content-Type'), 'application/json');
  assert.strictEqual(json.init.body, '{"map":{"a":1},"bytes":[4,5],"buffer":[6],"hooked":"replaced"}');
  assert.match(json.init.headers.get('Quorvin-Callback'), /^\d+$/);
});

test("a call's own headers go with the bridge's, which replace any of the same name", async () => {
  const page = makePage(() => response(200, { 'Quorvin-Response': 'ok', 'content-type': 'application/json' }, 'null'));
  await page.bridge.invoke('plugin:x|y', {}, { headers: { 'Quorvin-Channel-Id': '7', 'content-type': 'text/plain' } });
  await page.bridge.invoke('plugin:x|y', {}, { headers: new Headers([['quorvin-invoke-key', 'forged']]) });
  const [own, forged] = page.requests.map((request) => request.init.headers);
  assert.strictEqual(own.get('Quorvin-Channel-Id'), '7');
  assert.strictEqual(own.get('Content-Type'), 'application/json');
  assert.match(own.get('Quorvin-Callback'), /^\d+$/);
  assert.strictEqual(forged.get('Quorvin-Invoke-Key'), 'test-key');
});

test('responses go to the callback or the error by the status header', async () => {
  const answers = [
    response(200, { 'Quorvin-Response': 'ok', 'content-type': 'application/json' }, '{"a":1}'),
    response(200, { 'Quorvin-Response': 'error', 'content-type': 'application/json' }, '"refused"'),
    response(500, { 'content-type': 'text/plain' }, 'missing Origin header'),
  ];
  const page = makePage(() => answers.shift());
  assert.deepStrictEqual(await page.bridge.invoke('a'), { a: 1 });
  await assert.rejects(page.bridge.invoke('b'), (error) => error === 'refused');
  await assert.rejects(page.bridge.invoke('c'), (error) => error === 'missing Origin header');
  // Both callbacks of each call are released: running either again warns.
  const ids = page.requests.flatMap((request) =>
    ['Quorvin-Callback', 'Quorvin-Error'].map((name) => Number(request.init.headers.get(name))));
  for (const id of ids) page.bridge.runCallback(id, 'again');
  assert.strictEqual(page.warnings.length, ids.length);
});

test('a failed scheme request switches the page to posted messages for good', async () => {
  const page = makePage(() => { throw new TypeError('blocked'); });
  page.bridge.__quorvin_document__.key('document-key');
  page.bridge.invoke('first', { n: 1 }, { headers: { 'X-A': 'b' } });
  await settled();
  assert.strictEqual(page.requests.length, 1);
  assert.strictEqual(page.posted.length, 1);
  const posted = page.posted[0];
  assert.strictEqual(posted.cmd, 'first');
  assert.deepStrictEqual(posted.payload, { n: 1 });
  assert.strictEqual(posted.__quorvin_invoke_key__, 'document-key', 'posted calls carry the document key');
  assert.deepStrictEqual(posted.options, { headers: { 'X-A': 'b' }, customProtocolIpcBlocked: true });
  assert.strictEqual(page.warnings.length, 1);

  page.bridge.invoke('second', {});
  assert.strictEqual(page.requests.length, 1, 'no second scheme request');
  assert.strictEqual(page.posted[1].cmd, 'second');
});

// The payload encoding of a whole posted message, written plainly: the
// text a posted call must send, whatever shortcuts the script takes.
function referencePostedText(message, blocked, documentKey) {
  const replacer = (_key, item) => {
    if (item instanceof Map) return Object.fromEntries(item.entries());
    if (item instanceof Uint8Array) return Array.from(item);
    if (item instanceof ArrayBuffer) return Array.from(new Uint8Array(item));
    if (item !== null && typeof item === 'object' && '__quorvin_to_ipc__' in item) return item.__quorvin_to_ipc__();
    return item;
  };
  const { cmd, callback, error, payload } = message;
  const options = Object.assign({}, message.options || {}, { customProtocolIpcBlocked: blocked });
  return JSON.stringify({ cmd, callback, error, options, payload, __quorvin_invoke_key__: documentKey,
    __quorvin_delivery_key__: DELIVERY_KEY }, replacer);
}

test('a posted call is the whole message in the payload encoding', async () => {
  const page = makePage(() => { throw new TypeError('blocked'); });
  page.bridge.__quorvin_document__.key('document-key');
  const calls = [
    ['first', { n: 1 }],
    ['first', { n: 2 }],
    ['plugin:x|y', { map: new Map([['a', [1, new Uint8Array([2])]]]), hooked: { __quorvin_to_ipc__: () => 'replaced' } }],
    ['with options', { s: 'quote " and \\ and \u2028' }, { headers: { 'X-A': 'b' }, other: new Map([['m', 1]]) }],
    ['nested bytes', [1, 2, new Uint8Array([3]).buffer]],
    ['the default payload', undefined],
    ['a function', () => 1],
    [{ __quorvin_to_ipc__: () => 'hooked command' }, null],
    [undefined, {}],
    ['options that are not an object', {}, 5],
  ];
  for (const [cmd, payload, options] of calls) page.bridge.invoke(cmd, payload, options).catch(() => {});
  await settled();
  // The first call went to the scheme, failed, and was posted after the
  // flag was set; all later ones were posted straight away.
  assert.strictEqual(page.postedText.length, calls.length);
  page.posted.forEach((sent, i) => {
    const [cmd, payload = {}, options] = calls[i];
    const expected = referencePostedText({ cmd, callback: sent.callback, error: sent.error, payload, options }, true,
      'document-key');
    assert.strictEqual(page.postedText[i], expected, `call ${i}`);
  });
  assert.ok(!('payload' in page.posted[6]), 'a payload JSON leaves out is left out');
  assert.ok(!('cmd' in page.posted[8]), 'so is a command JSON leaves out');
});

test('posted calls wait for the document key, and answers run only with it', async () => {
  const page = makePage(() => { throw new TypeError('blocked'); });
  const first = page.bridge.invoke('first');
  await new Promise((resolve) => setTimeout(resolve, 10));
  const second = page.bridge.invoke('second');
  assert.deepStrictEqual(page.posted, [], 'nothing is posted before the document has its key');

  page.bridge.__quorvin_document__.key('key-1');
  assert.deepStrictEqual(page.posted.map((message) => [message.cmd, message.__quorvin_invoke_key__]),
    [['first', 'key-1'], ['second', 'key-1']], 'the held calls go out in order with the key');

  // An answer meant for another document (one this page replaced, or the
  // one that replaces it) runs nothing here; this document's answer does.
  const callbacks = page.posted.map((message) => message.callback);
  page.bridge.__quorvin_document__.answer('key-0', callbacks[0], 'not mine');
  page.bridge.__quorvin_document__.answer(null, callbacks[0], 'not mine');
  page.bridge.__quorvin_document__.answer('key-1', callbacks[0], 'mine');
  page.bridge.__quorvin_document__.answer('key-1', page.posted[1].error, 'refused');
  assert.strictEqual(await first, 'mine');
  await assert.rejects(second, (failure) => failure === 'refused');

  // A later key (a page restored from history gets a new one) replaces it.
  page.bridge.__quorvin_document__.key('key-2');
  page.bridge.invoke('third');
  assert.strictEqual(page.posted[2].__quorvin_invoke_key__, 'key-2');
  const member = Object.getOwnPropertyDescriptor(page.bridge, '__quorvin_document__');
  assert.strictEqual(member.writable || member.configurable, false, 'a page cannot replace the member');
  assert.ok(Object.isFrozen(member.value), 'nor its functions');
});

test('calls made before ipc exists are sent in order once it appears', async () => {
  // The core bundle without its `ipc` definition stands for a page in which
  // `ipc` appears late; the test defines it after two calls were made.
  const page = makePage(() => response(200, { 'Quorvin-Response': 'ok', 'content-type': 'application/json' }, 'null'),
    { withoutIpc: true });
  const sent = [];
  page.bridge.invoke('one');
  page.bridge.invoke('two');
  page.clock.advance(1000);
  assert.deepStrictEqual(sent, [], 'nothing goes out while ipc is missing');
  assert.strictEqual(page.clock.pending(), 1, 'one retry waits, however long ipc stays missing');
  page.bridge.ipc = (message) => sent.push(message.cmd);
  page.clock.advance(50);
  assert.deepStrictEqual(sent, ['one', 'two']);
  assert.strictEqual(page.clock.pending(), 0, 'the retries stop');
});

test('a random draw that meets a registered callback id is drawn again', async () => {
  // The draws repeat, as 32-bit random numbers do among enough outstanding
  // calls: 7 for the first call's answer, 9 for its error, then 7 and 9 again.
  const draws = [7, 9, 7, 9, 7, 11, 9, 13];
  const page = makePage(() => new Promise(() => {}), { random: () => draws.shift() });
  const first = page.bridge.invoke('first');
  const second = page.bridge.invoke('second');
  const ids = page.requests.map((request) => [request.init.headers.get('Quorvin-Callback'), request.init.headers.get('Quorvin-Error')]);
  assert.deepStrictEqual(ids, [['7', '9'], ['11', '13']]);

  // Each call settles with its own answer.
  page.bridge.runCallback(7, 'one');
  page.bridge.runCallback(13, 'two failed');
  assert.strictEqual(await first, 'one');
  await assert.rejects(second, (failure) => failure === 'two failed');
});

test('an unknown callback id only warns', () => {
  const page = makePage(() => response(200, {}, ''));
  page.bridge.runCallback(12345, 'x');
  assert.match(page.warnings[0], /12345/);
});

const DELIVERY_KEY = '000102030405060708090a0b0c0d0e0f';

test('every call carries the delivery key of its document, over either transport', async () => {
  const page = makePage(() => response(200, { 'Quorvin-Response': 'ok', 'content-type': 'application/json' }, 'null'));
  await page.bridge.invoke('a', {}, { headers: { 'Quorvin-Delivery-Key': 'forged' } });
  assert.strictEqual(page.requests[0].init.headers.get('Quorvin-Delivery-Key'), DELIVERY_KEY);

  const posting = makePage(() => { throw new TypeError('blocked'); });
  posting.bridge.__quorvin_document__.key('document-key');
  posting.bridge.invoke('b');
  await settled();
  assert.strictEqual(posting.posted[0].__quorvin_delivery_key__, DELIVERY_KEY);
});

test('the registry and the callback table are out of the page\'s reach', () => {
  const page = makePage(() => response(200, {}, ''));
  assert.strictEqual(page.bridge.callbacks, undefined);
  assert.strictEqual(page.bridge.__quorvin_delivery_key_handover__, undefined, 'the hand-over is gone');
  assert.strictEqual(page.context.__internal_unstable_listeners_object_id__, undefined);
  const entry = Object.getOwnPropertyDescriptor(page.bridge, '__quorvin_deliveries__');
  assert.strictEqual(entry.writable || entry.configurable, false, 'a page cannot replace the entry');
  assert.ok(Object.isFrozen(entry.value));
});

test('a call refused for its key is never answered and does not fall back to posting', async () => {
  const page = makePage(() => response(403, { 'content-type': 'text/plain' }, ''));
  let settledWith = null;
  page.bridge.invoke('refused').then((value) => { settledWith = ['ok', value]; }, (error) => { settledWith = ['error', error]; });
  await settled();
  await settled();
  assert.strictEqual(settledWith, null);
  assert.deepStrictEqual(page.posted, []);
  assert.deepStrictEqual(page.warnings, []);
});

test('a delivery naming another document plants nothing and runs nothing here', () => {
  const page = makePage(() => response(200, {}, ''));
  const deliveries = page.bridge.__quorvin_deliveries__;
  const heard = [];
  const handler = page.bridge.transformCallback((data) => heard.push(data));
  const target = { kind: 'Any' };
  // Another document's listener record and channel message, as the shell
  // would send them had the view moved on to this page meanwhile.
  deliveries.listen('another-document', 'ping', 7, target, handler);
  deliveries.emit({ event: 'ping', payload: 'planted' }, [[DELIVERY_KEY, [7]]]);
  deliveries.channel('another-document', handler, { message: 'theirs', index: 0 });
  // This document's own, after them: these run, so the ones before had
  // their chance.
  deliveries.listen(DELIVERY_KEY, 'ping', 8, target, handler);
  deliveries.emit({ event: 'ping', payload: 'own' }, [[DELIVERY_KEY, [7, 8]]]);
  deliveries.channel(DELIVERY_KEY, handler, { message: 'ours', index: 0 });
  assert.deepStrictEqual(heard.map((data) => data.payload ?? data.message), ['own', 'ours']);
});

// An answer of fetch_many: each message's length (little-endian, 32 bits;
// all ones for one not taken), then the messages. `messages` holds byte
// arrays, or null for one not taken.
function fetchManyAnswer(messages) {
  const table = [];
  const bodies = [];
  for (const message of messages) {
    const length = message === null ? 0xffffffff : message.length;
    table.push(length & 255, (length >>> 8) & 255, (length >>> 16) & 255, length >>> 24);
    if (message) bodies.push(...message);
  }
  return bytesAnswer([...table, ...bodies]);
}

function bytesAnswer(bytes) {
  return {
    status: 200,
    headers: new Headers({ 'Quorvin-Response': 'ok', 'content-type': 'application/octet-stream' }),
    arrayBuffer: async () => Uint8Array.from(bytes).buffer,
  };
}

// A channel callback of `page` that keeps what it receives, ArrayBuffers
// as arrays of their bytes.
function channelCallback(page) {
  const received = [];
  const id = page.bridge.transformCallback((data) => {
    received.push({ bytes: Array.from(new Uint8Array(data.message)), index: data.index });
  });
  return { id, received };
}

const FETCH_MANY_URL = 'ipc://localhost/plugin%3A__quorvin_channel__%7Cfetch_many';

test('channel messages ready together are taken in one request and handed over in order', async () => {
  const page = makePage(() => fetchManyAnswer([[1, 2], null, [3, 4, 5]]));
  const channel = channelCallback(page);
  page.bridge.__quorvin_deliveries__.fetchMany(DELIVERY_KEY, channel.id, [4, 5, 7], [10, 11, 12]);
  await settled();
  assert.strictEqual(page.requests.length, 1);
  const request = page.requests[0];
  assert.strictEqual(request.url, FETCH_MANY_URL);
  assert.strictEqual(request.init.headers.get('Quorvin-Channel-Id'), '10,11,12');
  assert.strictEqual(request.init.headers.get('Quorvin-Delivery-Key'), DELIVERY_KEY);
  assert.deepStrictEqual(channel.received, [{ bytes: [1, 2], index: 4 }, { bytes: [3, 4, 5], index: 7 }]);
  // The one not taken fails as a single fetch of it would.
  assert.deepStrictEqual(page.errors, ['data not found']);
});

test('a failed or malformed answer of several messages is logged once for each and delivers none', async () => {
  const cases = [
    ['refused', response(200, { 'Quorvin-Response': 'error', 'content-type': 'application/json' },
                          '"missing channel id header"'), 'missing channel id header'],
    ['shorter than its table', bytesAnswer([2, 0, 0, 0, 2, 0, 0]), 'Quorvin: malformed channel data'],
    ['a length beyond the body', bytesAnswer([1, 0, 0, 0, 3, 0, 0, 0, 9, 8]), 'Quorvin: malformed channel data'],
    ['bytes after the last message', bytesAnswer([1, 0, 0, 0, 1, 0, 0, 0, 9, 8, 7]), 'Quorvin: malformed channel data'],
  ];
  for (const [name, answer, logged] of cases) {
    const page = makePage(() => answer);
    const channel = channelCallback(page);
    page.bridge.__quorvin_deliveries__.fetchMany(DELIVERY_KEY, channel.id, [0, 1], [3, 4]);
    await settled();
    await settled();
    assert.deepStrictEqual(page.errors, [logged, logged], name);
    // A malformed answer is dropped whole, not read up to the fault.
    assert.deepStrictEqual(channel.received, [], name);
  }
});

test('several messages for another document are not even asked for', async () => {
  const page = makePage(() => fetchManyAnswer([[1], [2]]));
  const channel = channelCallback(page);
  page.bridge.__quorvin_deliveries__.fetchMany('ffeeddccbbaa99887766554433221100', channel.id, [0, 1], [3, 4]);
  await settled();
  assert.deepStrictEqual(page.requests, []);
  assert.deepStrictEqual(page.errors, []);
});

test('channel data still comes over the scheme after the fall-back to posted messages', async () => {
  const page = makePage((url) => {
    if (url === FETCH_MANY_URL) return fetchManyAnswer([[9]]);
    throw new TypeError('blocked');
  });
  page.bridge.__quorvin_document__.key('document-key');
  page.bridge.invoke('first');
  await settled();
  assert.strictEqual(page.posted.length, 1, 'the page posts its calls now');
  const channel = channelCallback(page);
  page.bridge.__quorvin_deliveries__.fetchMany(DELIVERY_KEY, channel.id, [0], [3]);
  await settled();
  assert.strictEqual(page.posted.length, 1, 'the channel data was not posted for');
  assert.deepStrictEqual(channel.received, [{ bytes: [9], index: 0 }]);
});

test('a channel has a few MiB of its stored messages on their way at once and fetches the rest in turn', async () => {
  const answers = [];
  const page = makePage(() => new Promise((resolve) => answers.push(resolve)));
  const channel = channelCallback(page);
  const deliveries = page.bridge.__quorvin_deliveries__;
  const MiB = 1024 * 1024;
  const asked = () => page.requests.map((request) => request.init.headers.get('Quorvin-Channel-Id'));
  const allSettled = async () => {
    for (let i = 0; i < 8; i += 1) await settled();
  };
  for (let i = 0; i < 6; i += 1) deliveries.fetch(DELIVERY_KEY, channel.id, i, 100 + i, MiB);
  deliveries.fetchMany(DELIVERY_KEY, channel.id, [6, 7], [106, 107], 2);
  await allSettled();
  assert.deepStrictEqual(asked(), ['100', '101', '102', '103']);

  // Each fetch that ends, answered or failed, lets the next waiting one go,
  // in the order they were asked for; the small group waits behind.
  answers[1](bytesAnswer([1]));
  await allSettled();
  assert.deepStrictEqual(asked(), ['100', '101', '102', '103', '104']);
  answers[0](response(200, { 'Quorvin-Response': 'error', 'content-type': 'application/json' }, '"data not found"'));
  await allSettled();
  assert.deepStrictEqual(asked(), ['100', '101', '102', '103', '104', '105']);
  assert.deepStrictEqual(page.errors, ['data not found']);
  answers[2](bytesAnswer([2]));
  await allSettled();
  assert.deepStrictEqual(asked(), ['100', '101', '102', '103', '104', '105', '106,107']);

  answers[3](bytesAnswer([3]));
  answers[4](bytesAnswer([4]));
  answers[5](bytesAnswer([5]));
  answers[6](fetchManyAnswer([[6], [7]]));
  await allSettled();
  assert.deepStrictEqual(channel.received.map((message) => message.index), [1, 2, 3, 4, 5, 6, 7]);
  assert.deepStrictEqual(channel.received.map((message) => message.bytes[0]), [1, 2, 3, 4, 5, 6, 7]);

  // With nothing on its way, a message larger than the bound is fetched too.
  deliveries.fetch(DELIVERY_KEY, channel.id, 8, 108, 64 * MiB);
  await allSettled();
  assert.deepStrictEqual(asked().slice(7), ['108']);
});

test('groups of a channel that waited their turn together are taken in one request, up to 1024 ids', async () => {
  const answers = [];
  const page = makePage(() => new Promise((resolve) => answers.push(resolve)));
  const channel = channelCallback(page);
  const deliveries = page.bridge.__quorvin_deliveries__;
  const asked = () => page.requests.map((request) => request.init.headers.get('Quorvin-Channel-Id'));
  const allSettled = async () => {
    for (let i = 0; i < 8; i += 1) await settled();
  };
  const range = (from, count) => Array.from({ length: count }, (_, i) => from + i);
  // One large message fills the turn; behind it wait three groups, a
  // single message, and two groups too large to share a request.
  deliveries.fetch(DELIVERY_KEY, channel.id, 0, 100, 4 * 1024 * 1024);
  deliveries.fetchMany(DELIVERY_KEY, channel.id, [1, 2], [101, 102], 2);
  deliveries.fetchMany(DELIVERY_KEY, channel.id, [3], [103], 1);
  deliveries.fetchMany(DELIVERY_KEY, channel.id, [4, 5], [104, 105], 2);
  deliveries.fetch(DELIVERY_KEY, channel.id, 6, 106, 2048);
  deliveries.fetchMany(DELIVERY_KEY, channel.id, range(7, 600), range(1000, 600), 600);
  deliveries.fetchMany(DELIVERY_KEY, channel.id, range(607, 600), range(2000, 600), 600);
  await allSettled();
  assert.deepStrictEqual(asked(), ['100']);

  answers[0](bytesAnswer([0]));
  await allSettled();
  assert.deepStrictEqual(asked().slice(1, 4), ['101,102,103,104,105', '106', range(1000, 600).join(',')]);
  assert.strictEqual(asked()[4], range(2000, 600).join(','));
  answers[1](fetchManyAnswer([[1], [2], [3], [4], null]));
  answers[2](bytesAnswer([6]));
  await allSettled();
  assert.deepStrictEqual(channel.received.map((message) => [message.index, message.bytes[0]]),
    [[0, 0], [1, 1], [2, 2], [3, 3], [4, 4], [6, 6]]);
  // The one not taken of the joined request fails as a single fetch would.
  assert.deepStrictEqual(page.errors, ['data not found']);
});
