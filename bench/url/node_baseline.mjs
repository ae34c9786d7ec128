// Node.js side of the URL benchmark, the baseline: the same entries through
// the built-in URL, and the permission pattern through URLPattern (built in
// on newer Node.js; otherwise urlpattern-polyfill from tools/differential/url
// when installed there). Prints one JSON object.
//
//   node node_baseline.mjs CORPUS SECONDS            measures once
//   node node_baseline.mjs CORPUS --common OUT       writes the entries that
//                                                    Node.js parses too
//   node node_baseline.mjs CORPUS --hrefs OUT        writes each entry's href,
//                                                    one JSON string a line
import { readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import path from 'node:path';

const [corpusFile, second = '1', third] = process.argv.slice(2);
const corpus = readFileSync(corpusFile, 'utf8').trim().split('\n').map((line) => JSON.parse(line));

function parses(entry) {
  try {
    new URL(entry.input, entry.base === null ? undefined : entry.base);
    return true;
  } catch {
    return false;
  }
}

if (second === '--common') {
  // Both sides then time exactly the same entries, every one a successful parse.
  const common = corpus.filter(parses);
  writeFileSync(third, common.map((entry) => JSON.stringify(entry)).join('\n') + '\n');
  console.error(`corpus: ${common.length} of ${corpus.length} entries parse in Node.js too`);
  process.exit(0);
}
if (second === '--hrefs') {
  const hrefs = corpus.map((entry) => JSON.stringify(new URL(entry.input, entry.base === null ? undefined : entry.base).href));
  writeFileSync(third, hrefs.join('\n') + '\n');
  process.exit(0);
}
const seconds = Number(second);

function rate(items, pass) {
  let done = 0;
  const start = process.hrtime.bigint();
  let elapsed = 0;
  do {
    pass();
    done += items;
    elapsed = Number(process.hrtime.bigint() - start) / 1e9;
  } while (elapsed < seconds);
  return done / elapsed;
}

let sink = 0;
// Bases are parsed once, as on the native side.
const bases = corpus.map((entry) => (entry.base === null ? undefined : new URL(entry.base)));
const result = { version: process.version, entries: corpus.length };
result.url_per_second = rate(corpus.length, () => {
  for (let i = 0; i < corpus.length; ++i) sink += new URL(corpus[i].input, bases[i]).href.length;
});

let URLPatternImpl = globalThis.URLPattern;
result.pattern_impl = 'URLPattern (built in)';
if (!URLPatternImpl) {
  // Resolved from the differential check's own (uncommitted) node_modules.
  const here = path.dirname(fileURLToPath(import.meta.url));
  const require = createRequire(path.join(here, '../../tools/differential/url/package.json'));
  try {
    URLPatternImpl = require('urlpattern-polyfill/urlpattern').URLPattern;
    result.pattern_impl = 'urlpattern-polyfill';
  } catch {
    URLPatternImpl = undefined;
  }
}
if (URLPatternImpl) {
  const pattern = new URLPatternImpl({ protocol: 'https', hostname: 'localhost', port: '8443',
                                       pathname: '*', search: '*', hash: '*' });
  const pages = [
    'https://localhost:8443/', 'https://localhost:8443/app/inbox?folder=1#top',
    'https://localhost:8443/app/settings/profile', 'https://LOCALHOST:8443/a/../b',
    'https://localhost:8444/', 'https://evil.example/https://localhost:8443/', 'http://localhost:8443/',
    'https://localhost:8443/very/long/path/with/many/segments/and?query=string&x=1',
  ];
  result.pattern_per_second = rate(pages.length, () => {
    for (const page of pages) sink += pattern.test(page) ? 1 : 0;
  });
}
result.sink = sink;
console.log(JSON.stringify(result));
