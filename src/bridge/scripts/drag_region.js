// Elements marked with the drag-region attribute act as the window's title
// bar: a press drags the window, a double click toggles its maximised state.
(function () {
  const attribute = 'data-quorvin-drag-region';
  const invoke = window.__quorvin_bridge__.invoke;
  const clickableTags = ['A', 'BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'LABEL', 'SUMMARY'];
  const clickableRoles = ['button', 'link', 'menuitem', 'tab', 'checkbox', 'radio', 'switch', 'option'];

  function isClickable(element) {
    if (clickableTags.includes(element.tagName)) return true;
    const editable = element.getAttribute('contenteditable');
    if (editable !== null && editable !== 'false') return true;
    const tabindex = element.getAttribute('tabindex');
    if (tabindex !== null && tabindex !== '-1') return true;
    const role = element.getAttribute('role');
    return role !== null && clickableRoles.includes(role);
  }

  // Walks the composed path from the target outward; the first element that
  // decides, decides.
  function isDragRegion(event) {
    for (const element of event.composedPath()) {
      if (!(element instanceof HTMLElement)) continue;
      const value = element.getAttribute(attribute);
      if (value === null) {
        if (isClickable(element)) return false;
        continue;
      }
      if (value === 'false') return false;
      if (value === 'deep') return true;
      if (value === '' || value === 'true') return element === event.target;
    }
    return false;
  }

  let pressX = 0;
  let pressY = 0;
  document.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || (event.detail !== 1 && event.detail !== 2) || !isDragRegion(event)) return;
    if (event.detail === 1) {
      event.preventDefault();
      event.stopImmediatePropagation();
      invoke('plugin:window|start_dragging');
    } else {
      pressX = event.clientX;
      pressY = event.clientY;
    }
  });
  document.addEventListener('mouseup', (event) => {
    if (event.button === 0 && event.detail === 2 && event.clientX === pressX && event.clientY === pressY &&
        isDragRegion(event)) {
      invoke('plugin:window|internal_toggle_maximize');
    }
  });
})();
