// Hands links that would open a new window to the user's default browser or
// mail program: the application has only its one window.
window.addEventListener('click', (event) => {
  if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
  const link = event.composedPath().find((element) => element instanceof Node && element.nodeName === 'A');
  if (!link || !link.href) return;
  if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
  const url = new URL(link.href);
  if (['http:', 'https:', 'mailto:', 'tel:'].includes(url.protocol)) {
    event.preventDefault();
    window.__quorvin_bridge__.invoke('plugin:opener|open_url', { url });
  }
});
