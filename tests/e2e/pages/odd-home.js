// Asks for the home folder (whose name the test made not valid UTF-8), then
// for a folder whose name is fine, and reports how both calls settled.
async function settle(promise) {
  try {
    return { ok: await promise };
  } catch (error) {
    return { error: String(error) };
  }
}
window.addEventListener('load', async () => {
  const invoke = window.__quorvin_bridge__.invoke;
  const home = await settle(invoke('plugin:path|resolve_directory', { directory: 'home' }));
  const cache = await settle(invoke('plugin:path|resolve_directory', { directory: 'appCache' }));
  await report('results', JSON.stringify({ home, cache }));
});
