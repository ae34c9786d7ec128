// Replaces the web platform's Notification with one that posts through the
// shell, so the page's ordinary notification code works unchanged.
(function () {
  const invoke = window.__quorvin_bridge__.invoke;
  let permissionValue = 'default';
  // Only the shim itself may change the page-side permission.
  const setPermission = (value) => {
    permissionValue = value;
  };

  function Notification(title, options) {
    const opts = options || {};
    opts.title = title;
    Object.freeze(opts);
    invoke('plugin:notification|notify', { options: opts });
  }

  Notification.requestPermission = () =>
    invoke('plugin:notification|request_permission').then((answer) => {
      setPermission(answer === 'prompt' || answer === 'prompt-with-rationale' ? 'default' : answer);
      return answer;
    });

  Object.defineProperty(Notification, 'permission', {
    enumerable: true,
    get: () => permissionValue,
    set: () => {
      throw new Error('Readonly property');
    },
  });

  window.Notification = Notification;

  const refreshPermission = () => {
    if (permissionValue !== 'default') {
      // Already decided: nothing to ask.
      return Promise.resolve(permissionValue === 'granted');
    }
    return invoke('plugin:notification|is_permission_granted').then((granted) => {
      setPermission(granted === null ? 'default' : granted ? 'granted' : 'denied');
    });
  };
  refreshPermission();
})();
