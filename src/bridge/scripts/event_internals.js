// Lets a page drop an event listener locally, without a call.
Object.defineProperty(window, '__quorvin_event_internals__', {
  value: Object.freeze({
    unregisterListener: (event, eventId) => {
      __UNREGISTER_LISTENER__
    },
  }),
  writable: false,
  configurable: false,
});
