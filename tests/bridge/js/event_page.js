// Runs native-side event and channel scripts in Node.js in a page holding
// the injected scripts as the shell rendered them, with a stand-in window.
// Reads {"page": [injected scripts], "handlers": {id: name}, "scripts":
// [...]} as JSON on stdin; prints what page callbacks received and what the
// page logged. A handler whose name ends in "!throws" throws after
// recording its data.
const fs = require('node:fs');
const vm = require('node:vm');

const input = JSON.parse(fs.readFileSync(0, 'utf8'));
const out = { received: [], logged: [], injected: false };
const context = {
  Map, Uint8Array, ArrayBuffer, JSON, Promise, Object, Array, String,
  crypto: { getRandomValues: (array) => { array[0] = Math.floor(Math.random() * 2 ** 32); return array; } },
  console: { warn: (...a) => out.logged.push(a.join(' ')), error: (...a) => out.logged.push(a.join(' ')), log: () => {} },
  // The drag-region script listens on the document; nothing here presses.
  document: { addEventListener: () => {} },
};
context.window = context;
vm.createContext(context);
for (const source of input.page) vm.runInContext(source, context);
context.__injected__ = () => { out.injected = true; };
// Page callbacks with the ids the test chose.
for (const [id, name] of Object.entries(input.handlers || {})) {
  context.__quorvin_bridge__.callbacks.set(Number(id), (data) => {
    out.received.push({ handler: name, data: JSON.parse(JSON.stringify(data, (_k, v) =>
      v instanceof ArrayBuffer ? { bytes: Array.from(new Uint8Array(v)) } : v)) });
    // A handler named "...!throws" fails after taking its data.
    if (name.endsWith('!throws')) throw new Error('page callback failed');
  });
}
for (const source of input.scripts || []) vm.runInContext(source, context);
const registry = context.__internal_unstable_listeners_object_id__;
out.registry = registry ? Object.fromEntries(Object.keys(registry).map((event) => [event,
  Object.getOwnPropertyNames(registry[event]).map((id) => ({ id: Number(id),
    enumerable: Object.getOwnPropertyDescriptor(registry[event], id).enumerable,
    entry: registry[event][id] }))])) : null;
out.registryHasPrototype = registry ? Object.getPrototypeOf(registry) !== null : null;
process.stdout.write(JSON.stringify(out));
