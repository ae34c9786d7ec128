// Lets a page drop an event listener locally, without a call. The listener
// registry lives inside the core script; this reaches it through the
// bridge's delivery entry, taken now, before the page's scripts run.
(function () {
  const unregister = window.__quorvin_bridge__.__quorvin_deliveries__.unregisterListener;
  Object.defineProperty(window, '__quorvin_event_internals__', {
    value: Object.freeze({
      unregisterListener: (event, eventId) => unregister(event, eventId),
    }),
    writable: false,
    configurable: false,
  });
})();
