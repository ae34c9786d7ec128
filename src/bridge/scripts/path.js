// Path separators of this platform, for page code that builds paths.
window.__quorvin_bridge__.plugins.path = { sep: '/', delimiter: ':' };
