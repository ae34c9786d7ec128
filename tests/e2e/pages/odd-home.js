// Asks for the home folder (whose name the test made not valid UTF-8), then
// for a folder whose name is fine, and reports how both calls settled.
window.addEventListener('load', async () => {
  const invoke = window.__quorvin_bridge__.invoke;
  const home = await settleAsText(invoke('plugin:path|resolve_directory', { directory: 'home' }));
  const cache = await settleAsText(invoke('plugin:path|resolve_directory', { directory: 'appCache' }));
  await report('results', JSON.stringify({ home, cache }));
});
