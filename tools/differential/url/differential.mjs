// Differential check of our URL parser and URL Pattern matcher against
// implementations written elsewhere: Node.js's built-in URL, the
// whatwg-url package and urlpattern-polyfill. Inputs are the shared
// conformance inputs, generated web addresses and random mutations of both.
// A URL case counts only when Node.js and whatwg-url agree with each other;
// where they disagree the newer standard text decides, so those cases are
// listed apart for a person to judge.
//
// Usage: node differential.mjs PATH/TO/url-probe [--count N] [--seed S]
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const whatwg = require('whatwg-url');
const { URLPattern } = require('urlpattern-polyfill/urlpattern');

const args = process.argv.slice(2);
const probe = args[0];
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 ? Number(args[i + 1]) : fallback;
};
const count = option('--count', 20000);
let seed = option('--seed', 12345) >>> 0;

function random() {
  // xorshift32: the same seed always gives the same inputs.
  seed ^= seed << 13; seed >>>= 0;
  seed ^= seed >>> 17;
  seed ^= seed << 5; seed >>>= 0;
  return seed / 4294967296;
}
const pick = (items) => items[Math.floor(random() * items.length)];

const COMPONENTS = ['href', 'origin', 'protocol', 'username', 'password', 'host', 'hostname', 'port',
  'pathname', 'search', 'hash'];
const FRAGMENTS = [':', '/', '//', '\\', '?', '#', '@', '[', ']', '%', '%2e', '%41', '.', '..', ' ', '\t', '\n',
  '0x', '0', '1', '255', '256', '4294967295', ':80', ':443', ':65536', 'xn--', 'xn--zca', 'ß', 'é', 'Ⅎ', '\u200d',
  '\u00ad', '\ufffd', '𝟘', 'ℂ', '例え', 'A', 'z', '|', '^', '~', '\'', '"', '<', '>', '`', '{', '}', '\u3002',
  'file:', 'http:', 'https:', 'data:', 'blob:', 'mailto:', 'c:', 'C|', '::1', '1.2.3.4', '[::ffff:1.2.3.4]'];

function generatedUrl() {
  let url = pick(['https://', 'http://', 'ws://', 'file://', 'sc://', 'https:', '//', '/', '']);
  if (random() < 0.3) url += pick(['user', 'user:pass', ':pw', 'a@b']) + '@';
  url += pick(['example.com', 'EXAMPLE.com', 'localhost', '127.0.0.1', '0x7f.1', '[::1]', 'bücher.de',
    'xn--bcher-kva.de', '例え.テスト', 'a..b', 'host.', '']);
  if (random() < 0.3) url += ':' + pick(['80', '443', '8443', '0', '65535', '']);
  const segments = Math.floor(random() * 4);
  for (let i = 0; i < segments; ++i) url += '/' + pick(['a', 'b c', '..', '.', '%2e', 'ü', 'x?y', 'C:']);
  if (random() < 0.4) url += '?' + pick(['q=1', 'a b', "'", 'é', '']);
  if (random() < 0.3) url += '#' + pick(['top', 'a b', '`', '']);
  return url;
}

function mutate(text) {
  const chars = Array.from(text);
  const edits = 1 + Math.floor(random() * 3);
  for (let i = 0; i < edits; ++i) {
    const at = Math.floor(random() * (chars.length + 1));
    const kind = random();
    if (kind < 0.5) chars.splice(at, 0, pick(FRAGMENTS));
    else if (kind < 0.75 && chars.length) chars.splice(at, 1);
    else if (chars.length) chars.splice(at, 1, pick(FRAGMENTS));
  }
  return chars.join('');
}

const wpt = JSON.parse(readFileSync(new URL('../../../tests/data/wpt-url/urltestdata.json', import.meta.url)))
  .filter((c) => typeof c === 'object');
const BASES = [null, 'https://example.com/a/b?c#d', 'file:///C:/dir/file', 'sc://host/path', 'about:blank'];

const urlCases = [];
for (const c of wpt) urlCases.push({ input: c.input, base: c.base });
while (urlCases.length < count) {
  const source = random() < 0.5 ? pick(wpt).input : generatedUrl();
  urlCases.push({ input: random() < 0.8 ? mutate(source) : source, base: pick(BASES) });
}

function nodeResult(input, base) {
  try {
    const url = base === null ? new URL(input) : new URL(input, base);
    return Object.fromEntries(COMPONENTS.map((k) => [k, url[k]]));
  } catch {
    return { failure: true };
  }
}
function whatwgResult(input, base) {
  try {
    const url = base === null ? new whatwg.URL(input) : new whatwg.URL(input, base);
    return Object.fromEntries(COMPONENTS.map((k) => [k, url[k]]));
  } catch {
    return { failure: true };
  }
}

// Strings that cannot travel through JSON as UTF-8 (lone surrogates) are
// repaired the way a browser hands them to a parser.
const wellFormed = (s) => (s === null ? null : s.toWellFormed ? s.toWellFormed() : s);

function runProbe(requests) {
  const result = spawnSync(probe, [], {
    input: requests.map((r) => JSON.stringify(r)).join('\n') + '\n',
    maxBuffer: 1 << 30,
  });
  if (result.status !== 0) throw new Error(`url-probe failed: ${result.stderr}`);
  return result.stdout.toString().trim().split('\n').map((line) => JSON.parse(line));
}

// Key order differs between the two sides, so compare canonically.
const canonical = (v) => (Array.isArray(v) ? v.map(canonical)
  : v && typeof v === 'object' ? Object.fromEntries(Object.keys(v).sort().map((k) => [k, canonical(v[k])])) : v);
const same = (a, b) => JSON.stringify(canonical(a)) === JSON.stringify(canonical(b));
const report = { url: { checked: 0, references_disagree: 0, mismatches: [], known: 0 },
  pattern: { checked: 0, mismatches: [], known: 0 } };

// Differences already judged, each with the reason ours is the one to keep.
// Both have fixed test cases (tests/base/url).
function knownUrlDifference(input, expected, mine) {
  // The current standard lowercases ASCII-only hosts without checking
  // Punycode labels (urltestdata.json: "http://a.b.c.xn--pokxncvks" parses);
  // Node.js 20 and whatwg-url 14 predate that.
  return expected.failure && !mine.failure && /xn--/i.test(input.replace(/[\t\n\r]/g, '')) &&
    /^[\x00-\x7f]*$/.test(mine.hostname);
}

// Why urlpattern-polyfill's test() may differ from ours on one input, when
// the difference is already judged; nothing when it is not.
function knownPatternInputDifference(input) {
  let url;
  try { url = new URL(input); } catch { return /xn--/i.test(input) ? 'ascii-punycode-host' : null; }
  // The polyfill canonicalises the host of a non-special URL as if it were
  // special (lowercasing, IDNA, refusing "%"); matching uses the URL's
  // components as parsed.
  if (!/^(https?|wss?|ftp|file):$/.test(url.protocol) && url.hostname !== '') return 'opaque-host-recanonicalised';
  // The polyfill fails on a pathname beginning with "//".
  if (url.pathname.startsWith('//')) return 'double-slash-path';
  if (/xn--/i.test(url.hostname)) return 'ascii-punycode-host';
  return null;
}
function knownPatternDifference(request, expected, mine) {
  if (expected.error || mine.error || !Array.isArray(expected.tests)) return false;
  const { tests: a, ...patternA } = expected;
  const { tests: b, ...patternB } = mine;
  if (!same(patternA, patternB)) return false;
  return a.every((t, k) => t === b[k] || knownPatternInputDifference(request.inputs[k]) !== null);
}

const requests = urlCases.map((c) => ({ input: wellFormed(c.input), base: wellFormed(c.base) }));
const ours = runProbe(requests);
requests.forEach((request, i) => {
  const node = nodeResult(request.input, request.base);
  const reference = whatwgResult(request.input, request.base);
  if (!same(node, reference)) {
    report.url.references_disagree++;
    const mine = ours[i].failure ? { failure: true } : { ...ours[i] };
    delete mine.error;
    if (!same(mine, node) && !same(mine, reference) && !knownUrlDifference(request.input, reference, mine))
      report.url.differs_from_both = [...(report.url.differs_from_both ?? []), { input: request.input, base: request.base, node, whatwg: reference, ours: ours[i] }];
    return;
  }
  report.url.checked++;
  const mine = ours[i].failure ? { failure: true } : ours[i];
  delete ours[i].error;
  if (!same(mine, node) && knownUrlDifference(request.input, node, mine)) report.url.known++;
  else if (!same(mine, node)) report.url.mismatches.push({ input: request.input, base: request.base, expected: node, ours: ours[i] });
});

// URL patterns: constructor strings from pieces, tested on generated URLs.
function patternString() {
  const protocol = pick(['https', 'http', '*', 'http{s}?', ':proto', '(https?)']);
  const host = pick(['example.com', '*.example.com', ':sub.example.com', '{*.}?example.com', 'localhost', '*',
    'EXAMPLE.com', 'bücher.de', '[::1]']);
  const port = pick(['', '', ':8443', ':443', ':*', ':(\\d+)']);
  const path = pick(['', '/', '/*', '/app/*', '/:id', '/:id(\\d+)', '/foo{/bar}?', '/*.png', '/a/:b?/c',
    '/(foo|bar)/*', '/:x+', '/caf\u00e9']);
  const search = pick(['', '', '?q=*', '?*']);
  const hash = pick(['', '', '#*', '#top']);
  return `${protocol}://${host}${port}${path}${search}${hash}`;
}
// URLs of the shapes the patterns describe, so that many tests succeed.
function relatedUrl() {
  return pick(['https', 'http', 'HTTPS', 'ws', 'sc']) + '://' +
    pick(['', 'user@', 'u:p@']) +
    pick(['example.com', 'api.example.com', 'EXAMPLE.com', 'a.b.example.com', 'localhost', 'bücher.de',
      'xn--bcher-kva.de', '[::1]', '[0:0::1]', 'example.org']) +
    pick(['', '', ':8443', ':443', ':80', ':1234']) +
    pick(['', '/', '/app/', '/app/x/y', '/123', '/foo', '/foo/bar', '/img.png', '/a/x/c', '/a/c', '/café',
      '/caf%C3%A9', '/bar/baz', '/x/y/z', '/%2e%2e/app']) +
    pick(['', '', '?q=1', '?q=', '?x']) + pick(['', '', '#top', '#x']);
}
const patternRequests = [];
for (let i = 0; i < Math.max(200, count / 20); ++i) {
  const inputs = [];
  for (let k = 0; k < 10; ++k) {
    const kind = random();
    inputs.push(kind < 0.6 ? relatedUrl() : kind < 0.8 ? generatedUrl() : mutate(relatedUrl()));
  }
  patternRequests.push({ pattern: patternString(), inputs });
}
const oursPatterns = runProbe(patternRequests);
patternRequests.forEach((request, i) => {
  let expected;
  try {
    const p = new URLPattern(request.pattern);
    expected = {};
    for (const k of ['protocol', 'username', 'password', 'hostname', 'port', 'pathname', 'search', 'hash']) expected[k] = p[k];
    expected.tests = request.inputs.map((input) => { try { return p.test(input); } catch { return false; } });
  } catch (e) {
    expected = { error: true };
  }
  const mine = oursPatterns[i].error !== undefined ? { error: true } : oursPatterns[i];
  report.pattern.checked++;
  if (Array.isArray(expected.tests)) report.pattern.matched = (report.pattern.matched ?? 0) + expected.tests.filter(Boolean).length;
  if (!same(mine, expected) && knownPatternDifference(request, expected, mine)) report.pattern.known++;
  else if (!same(mine, expected)) report.pattern.mismatches.push({ pattern: request.pattern, inputs: request.inputs, expected, ours: oursPatterns[i] });
});

console.log(`URLs: ${report.url.checked} compared, ${report.url.mismatches.length} differ from Node.js+whatwg-url, ` +
  `${report.url.known} known differences (${report.url.references_disagree} skipped where the two references disagree)`);
console.log(`Patterns: ${report.pattern.checked} compared, ${report.pattern.mismatches.length} differ from ` +
  `urlpattern-polyfill, ${report.pattern.known} known differences (${report.pattern.matched ?? 0} of the ` +
  `${report.pattern.checked * 10} tested URLs match)`);
const show = Number(process.env.SHOW ?? 10);
for (const m of report.url.mismatches.slice(0, show)) console.log('URL', JSON.stringify(m));
const both = report.url.differs_from_both ?? [];
if (both.length) console.log(`${both.length} URLs where the references disagree and ours matches neither:`);
for (const m of both.slice(0, show)) console.log('URL-BOTH', JSON.stringify(m));
for (const m of report.pattern.mismatches.slice(0, show)) console.log('PATTERN', JSON.stringify(m));
process.exitCode = report.url.mismatches.length || report.pattern.mismatches.length ? 1 : 0;
