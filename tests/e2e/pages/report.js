// Test pages report what they observe by fetching /echo?key=value on the
// same origin; the end-to-end test reads the service's request log.
function report(key, value) {
  return fetch('/echo?' + key + '=' + encodeURIComponent(String(value)));
}

// The request headers this page's origin receives (cookies included, even
// HttpOnly ones), as the service echoes them back.
async function requestHeaders() {
  const response = await fetch('/echo?probe=headers');
  return (await response.json()).headers;
}

// Resolves once the test has set the named flag (a file the service serves).
async function waitForFlag(name) {
  for (;;) {
    const response = await fetch('/e2e/flags/' + name, { cache: 'no-store' });
    if (response.ok) return;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// How a call settled, for a report: { ok: value } or { error: reason }.
async function settle(promise) {
  try {
    return { ok: await promise };
  } catch (error) {
    return { error };
  }
}

// The same with the reason as text, for pages whose reasons may be Error
// objects (which JSON.stringify would turn into {}).
async function settleAsText(promise) {
  try {
    return { ok: await promise };
  } catch (error) {
    return { error: String(error) };
  }
}
