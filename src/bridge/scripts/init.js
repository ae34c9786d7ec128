// Runs first in every page: the inside-shell flag and the bridge object.
(function () {
  if (!Object.prototype.hasOwnProperty.call(window, '__quorvin_shell__')) {
    Object.defineProperty(window, '__quorvin_shell__', { value: true, writable: false, configurable: false });
  }
  if (!window.__quorvin_bridge__) {
    Object.defineProperty(window, '__quorvin_bridge__', {
      value: { plugins: {} },
      writable: false,
      configurable: false,
    });
  }
})();
