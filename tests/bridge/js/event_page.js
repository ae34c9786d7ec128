// Runs native-side event and channel scripts in Node.js against the real
// core bundle and event internals, with a stand-in window. Reads
// {"handlers": {id: name}, "unregister": script, "scripts": [...]} as JSON on
// stdin; prints what page callbacks received and what the page logged.
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const scriptsDir = path.join(__dirname, '..', '..', '..', 'src', 'bridge', 'scripts');
function script(name) {
  return fs.readFileSync(path.join(scriptsDir, name + '.js'), 'utf8')
    .replace(/^__FREEZE_PROTOTYPE__$/m, '')
    .replace('__PATTERN__', '{"pattern":"brownfield"}');
}

const input = JSON.parse(fs.readFileSync(0, 'utf8'));
const out = { received: [], logged: [], injected: false };
const context = {
  Map, Uint8Array, ArrayBuffer, JSON, Promise, Object, Array, String,
  crypto: { getRandomValues: (array) => { array[0] = Math.floor(Math.random() * 2 ** 32); return array; } },
  console: { warn: (...a) => out.logged.push(a.join(' ')), error: (...a) => out.logged.push(a.join(' ')), log: () => {} },
};
context.window = context;
vm.createContext(context);
vm.runInContext(script('init'), context);
vm.runInContext(script('core'), context);
vm.runInContext(
  script('event_internals').replace('__UNREGISTER_LISTENER__', input.unregister || ''), context);
context.__injected__ = () => { out.injected = true; };
// Page callbacks with the ids the test chose.
for (const [id, name] of Object.entries(input.handlers || {})) {
  context.__quorvin_bridge__.callbacks.set(Number(id), (data) => {
    out.received.push({ handler: name, data: JSON.parse(JSON.stringify(data, (_k, v) =>
      v instanceof ArrayBuffer ? { bytes: Array.from(new Uint8Array(v)) } : v)) });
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
