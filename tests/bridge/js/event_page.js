// Makes the native side's event and channel calls in Node.js in a page
// holding the injected scripts as the shell rendered them, with a stand-in
// window. Reads {"page": [injected scripts], "handlers": {id: name},
// "callEach": the extension's call-each source, "calls": [{"path": [names],
// "arguments": "JSON array"}]} as JSON on stdin; prints what page callbacks
// received and what the page logged. A handler whose name ends in "!throws" throws after
// recording its data. The page's random source gives the bytes 0 to 15 for
// its delivery key (so it is "000102...0f") and the handlers' ids for their
// callbacks, which the page registers as any page does.
const fs = require('node:fs');
const vm = require('node:vm');

const input = JSON.parse(fs.readFileSync(0, 'utf8'));
const out = { received: [], logged: [], injected: false };
// The ids the next callback registrations draw, in order.
const draws = [];
const context = {
  Map, Uint8Array, Uint32Array, ArrayBuffer, Promise, Object, Array, String, Reflect,
  crypto: {
    getRandomValues: (array) => {
      if (array instanceof Uint8Array) {
        for (let i = 0; i < array.length; i += 1) array[i] = i;
      } else {
        for (let i = 0; i < array.length; i += 1) array[i] = draws.length ? draws.shift() : Math.floor(Math.random() * 2 ** 32);
      }
      return array;
    },
  },
  console: { warn: (...a) => out.logged.push(a.join(' ')), error: (...a) => out.logged.push(a.join(' ')), log: () => {} },
  // The drag-region script listens on the document; nothing here presses.
  document: { addEventListener: () => {} },
};
context.window = context;
vm.createContext(context);
for (const source of input.page) vm.runInContext(source, context);
context.__injected__ = () => { out.injected = true; };
const parseInRealm = vm.runInContext('JSON.parse', context);
// The extension's own call-each function (shell/gtk/page_extension/call_each.h).
const callEach = vm.runInContext(input.callEach, context);
// Page callbacks with the ids the test chose, all drawn before the first
// registration: the page draws its ids in batches.
const handlers = Object.entries(input.handlers || {});
for (const [id] of handlers) draws.push(Number(id));
for (const [, name] of handlers) {
  context.__quorvin_bridge__.transformCallback((data) => {
    out.received.push({ handler: name, data: JSON.parse(JSON.stringify(data, (_k, v) =>
      v instanceof ArrayBuffer ? { bytes: Array.from(new Uint8Array(v)) } : v)) });
    // A handler named "...!throws" fails after taking its data.
    if (name.endsWith('!throws')) throw new Error('page callback failed');
  });
}
// The page's own code, after the bridge and before the shell's scripts: it
// may hook what it likes, and records in `hooked` whatever its hooks saw.
context.hooked = [];
if (input.pageCode) vm.runInContext(input.pageCode, context);
// Each call as the desktop backend's extension makes it: the arguments
// parsed as JSON by the engine's own parser (here the realm's, taken before
// page code ran), the function found from the global object, and entered
// through the extension's call-each function, which sends what a call
// throws to the page's console.
const calls = input.calls || [];
for (let i = 0; i < calls.length; i += 1) {
  const { path, arguments: text } = calls[i];
  let target = context;
  for (let j = 0; j + 1 < path.length && target; j += 1) target = target[path[j]];
  if (!target) continue;
  callEach(target, path[path.length - 1], [parseInRealm(text)]);
}
out.hooked = context.hooked;
// Once the promise reactions the scripts started have run (a fetch that
// fails logs its failure then).
setImmediate(() => process.stdout.write(JSON.stringify(out)));
