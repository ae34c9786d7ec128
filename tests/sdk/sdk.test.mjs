// The page SDK against a stand-in bridge: what it sends, how it orders
// channel messages, and that every command it names is one the contract
// document describes (so a typo or a renamed command shows up here).
import test from 'node:test';
import assert from 'node:assert';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..');

// A bridge that records calls and answers them from `answers` (by command).
function installBridge(answers = {}) {
  const shell = { calls: [], callbacks: new Map(), nextId: 1 };
  shell.invoke = (cmd, args = {}, options) => {
    shell.calls.push({ cmd, args: JSON.parse(JSON.stringify(args)), options });
    const answer = answers[cmd];
    if (answer instanceof Error) return Promise.reject(answer.message);
    return Promise.resolve(typeof answer === 'function' ? answer(args) : answer ?? null);
  };
  shell.transformCallback = (callback, once = false) => {
    const id = shell.nextId++;
    shell.callbacks.set(id, (data) => {
      if (once) shell.callbacks.delete(id);
      callback(data);
    });
    return id;
  };
  shell.unregisterCallback = (id) => shell.callbacks.delete(id);
  shell.run = (id, data) => shell.callbacks.get(id)(data);
  globalThis.__quorvin_bridge__ = shell;
  globalThis.__quorvin_shell__ = true;
  return shell;
}

const sdk = await import(path.join(root, 'sdk', 'quorvin.js'));

test('outside the application every call rejects with a clear error', async () => {
  delete globalThis.__quorvin_bridge__;
  delete globalThis.__quorvin_shell__;
  assert.strictEqual(sdk.isQuorvin(), false);
  await assert.rejects(sdk.getVersion(), (error) => {
    assert.ok(error instanceof sdk.NotInQuorvinError);
    assert.match(error.message, /`plugin:app\|version` needs the Quorvin application/);
    return true;
  });
});

test('a channel hands messages over in index order and ends after the last', async () => {
  const shell = installBridge();
  const received = [];
  const channel = new sdk.Channel((message) => received.push(message));
  assert.strictEqual(JSON.stringify({ onEvent: channel }), `{"onEvent":"__CHANNEL__:${channel.id}"}`);

  // Arrival order differs from sending order, and the end record overtakes
  // the last message, as happens when large messages are fetched.
  shell.run(channel.id, { message: 'b', index: 1 });
  assert.deepStrictEqual(received, []);
  shell.run(channel.id, { message: 'a', index: 0 });
  shell.run(channel.id, { end: true, index: 4 });
  shell.run(channel.id, { message: 'd', index: 3 });
  assert.deepStrictEqual(received, ['a', 'b']);
  let ended = false;
  channel.ended.then(() => { ended = true; });
  await Promise.resolve();
  assert.strictEqual(ended, false);
  shell.run(channel.id, { message: 'c', index: 2 });
  await channel.ended;
  assert.deepStrictEqual(received, ['a', 'b', 'c', 'd']);
  assert.strictEqual(shell.callbacks.has(channel.id), false, 'the callback is released at the end');
});

test('listen sends the target form the bridge expects and unlisten undoes it', async () => {
  const shell = installBridge({ 'plugin:event|listen': 41 });
  const cases = [
    [undefined, { kind: 'Any' }],
    ['main', { kind: 'AnyLabel', label: 'main' }],
    [{ kind: 'Window', label: 'main' }, { kind: 'Window', label: 'main' }],
  ];
  for (const [given, sent] of cases) {
    shell.calls.length = 0;
    const stop = await sdk.listen('quorvin-shell://resize', () => {}, { target: given });
    assert.deepStrictEqual(shell.calls[0].args.target, sent);
    const handler = shell.calls[0].args.handler;
    await stop();
    assert.deepStrictEqual(shell.calls[1], {
      cmd: 'plugin:event|unlisten', args: { event: 'quorvin-shell://resize', eventId: 41 }, options: undefined,
    });
    assert.strictEqual(shell.callbacks.has(handler), false);
  }
});

test('a refused listen releases its callback and passes the failure on', async () => {
  const refusal = 'Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.';
  const shell = installBridge({ 'plugin:event|listen': new Error(refusal) });
  await assert.rejects(sdk.listen('bad name', () => {}), (failure) => failure === refusal);
  assert.strictEqual(shell.callbacks.size, 0);
});

test('once delivers one event and stops listening', async () => {
  const shell = installBridge({ 'plugin:event|listen': 7 });
  const seen = [];
  await sdk.once('ping', (event) => seen.push(event.payload));
  const handler = shell.calls[0].args.handler;
  shell.run(handler, { event: 'ping', id: 7, payload: 1 });
  shell.run(handler, { event: 'ping', id: 7, payload: 2 });
  await new Promise((resolve) => setTimeout(resolve, 0));
  assert.deepStrictEqual(seen, [1]);
  assert.ok(shell.calls.some((call) => call.cmd === 'plugin:event|unlisten'));
});

// Every command string in the SDK, with the window and web view methods'
// short forms spelled out.
function commandsNamedBySdk() {
  const source = fs.readFileSync(path.join(root, 'sdk', 'quorvin.js'), 'utf8');
  const commands = new Set();
  for (const match of source.matchAll(/'(plugin:[a-z_-]+\|[a-z_]+)'/g)) commands.add(match[1]);
  // The window, menu and tray classes name their commands through one helper each.
  const helpers = [[/this\.#call\('([a-z_]+)'/g, 'window'], [/this\._call\('([a-z_]+)'/g, 'menu'], [/this\.#set\('([a-z_]+)'/g, 'tray']];
  for (const [pattern, plugin] of helpers) {
    for (const match of source.matchAll(pattern)) commands.add(`plugin:${plugin}|${match[1]}`);
  }
  for (const match of source.matchAll(/invoke\('([a-z_]+)'/g)) commands.add(match[1]);
  return commands;
}

test('every command the SDK calls is described in docs/bridge.md', () => {
  const contract = fs.readFileSync(path.join(root, 'docs', 'bridge.md'), 'utf8');
  const documented = new Set([...contract.matchAll(/^####\s+`([^`]+)`\s*$/gm)].map((match) => match[1]));
  const missing = [...commandsNamedBySdk()].filter((command) => !documented.has(command));
  assert.deepStrictEqual(missing, [], 'commands the SDK calls that the contract does not describe');
});
