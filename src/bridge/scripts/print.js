// Printing goes through the shell's own print command.
window.print = function () {
  return window.__quorvin_bridge__.invoke('plugin:webview|print');
};
