// Keyboard and wheel zoom, for windows that turn it on. The key modifier is
// the platform's command key: Ctrl here, Command on macOS.
(function () {
  const step = 0.2;
  let level = 1;
  const apply = () => {
    level = Math.min(10, Math.max(0.2, level));
    window.__quorvin_bridge__.invoke('plugin:webview|set_webview_zoom', { value: level });
  };
  window.addEventListener('keydown', (event) => {
    if (!event[__ZOOM_MODIFIER__]) return;
    if (event.key === '-') {
      level -= step;
    } else if (event.key === '=' || event.key === '+') {
      level += step;
    } else if (event.key === '0') {
      level = 1;
    } else {
      return;
    }
    apply();
  });
  window.addEventListener('mousewheel', (event) => {
    if (!event.ctrlKey) return;
    event.preventDefault();
    level += event.deltaY < 0 ? step : -step;
    apply();
  }, { passive: false });
})();
