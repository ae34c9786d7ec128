// The automation build driven from JavaScript with selenium-webdriver, as
// docs/testing-your-service.md shows a page author. test_webdriver.py runs
// it against the demo service; on its own:
//   QUORVIN_DRIVEN_PROGRAM=build-automation/src/quorvin node webdriver_test.mjs
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';

import { Builder, By, until } from 'selenium-webdriver';

const program = process.env.QUORVIN_DRIVEN_PROGRAM;
const serviceUrl = process.env.QUORVIN_SERVICE_URL ?? 'https://localhost:8443';
const deadline = 60_000;  // guards against a hung run; never a measurement

// A port nobody listens on, for the driver.
function freePort() {
  return new Promise((resolve, reject) => {
    const probe = createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

async function waitForDriver(url) {
  const end = Date.now() + deadline;
  while (Date.now() < end) {
    try {
      if ((await fetch(`${url}/status`)).ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`WebKitWebDriver did not start at ${url}`);
}

// Calls the page bridge in the driven page and returns how the call settled.
function invoke(driver, command, args = {}) {
  return driver.executeAsyncScript(
    `const [command, args, done] = arguments;
     window.__quorvin_bridge__.invoke(command, args)
       .then((ok) => done({ ok: ok === undefined ? null : ok }), (error) => done({ error: String(error) }));`,
    command, args);
}

const port = await freePort();
const server = `http://127.0.0.1:${port}`;
const webKitWebDriver = spawn('WebKitWebDriver', [`--port=${port}`], { stdio: 'inherit' });
try {
  await waitForDriver(server);
  const driver = await new Builder()
    .usingServer(server)
    .withCapabilities({
      browserName: 'Quorvin',
      'webkitgtk:browserOptions': { binary: program, args: ['--automation'] },
    })
    .build();
  try {
    await driver.get(`${serviceUrl}/`);
    const action = await driver.findElement(By.id('account-action'));
    assert.equal(await action.getText(), 'Sign in');
    await action.click();
    await driver.wait(until.urlIs(`${serviceUrl}/signin`), deadline);
    assert.equal(await driver.findElement(By.css('h2')).getText(), 'Sign in');

    assert.deepEqual(await invoke(driver, 'plugin:app|version'), { ok: '0.1.11' });
    assert.deepEqual(await invoke(driver, 'set_unread_badge', { hasUnread: true }), { ok: null });
    assert.deepEqual(await invoke(driver, 'plugin:window|toggle_maximize'), {
      error: 'Command plugin:window|toggle_maximize not allowed by ACL',
    });
    console.log('webdriver_test.mjs: all checks passed');
  } finally {
    await driver.quit();
  }
} finally {
  webKitWebDriver.kill();
}
