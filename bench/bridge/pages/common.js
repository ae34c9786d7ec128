// The shortest time over which throughput is taken. The page's clock
// counts whole milliseconds, and 2000 posted calls at once take about
// 20 ms: timed once, a burst would be off by up to 5%.
const throughputMinimumMs = 250;

// One road: a warm-up, `count` sequential calls whose latency the native
// side times (see bridge_bench.cpp), then bursts of `count` concurrent
// calls, one after another until together they have taken
// throughputMinimumMs, timed here for throughput.
async function measure(name, call, count) {
  const bridge = window.__quorvin_bridge__;
  for (let i = 0; i < 50; ++i) await call(i);  // warm up
  await bridge.invoke('plugin:bench|road', { name });
  for (let i = 0; i < count; ++i) await call(i);
  await bridge.invoke('plugin:bench|finish', {});
  let calls = 0;
  const start = performance.now();
  do {
    await Promise.all(Array.from({ length: count }, (_, i) => call(i)));
    calls += count;
  } while (performance.now() - start < throughputMinimumMs);
  const seconds = (performance.now() - start) / 1000;
  return { name, calls_per_s: calls / seconds };
}

// Runs each pair of roads `rounds` times, the bridged road first in odd
// rounds and second in even ones, then the roads in `parts`, which break
// the difference down; each row carries its round.
async function rounds(pairs, count, rounds, parts = []) {
  const rows = [];
  for (let round = 1; round <= rounds; ++round) {
    const order = (round % 2 ? pairs : pairs.slice().reverse()).concat(parts);
    for (const [name, call] of order) rows.push(Object.assign(await measure(name, call, count), { round }));
  }
  return rows;
}

function report(key, value) {
  return fetch('/echo?' + key + '=' + encodeURIComponent(JSON.stringify(value)));
}

// The headers a bridge call sends, for roads that take its shape: the same
// names, and values as long as the bridge's (callback ids are random 32-bit
// numbers, the invoke key is 20 characters, the delivery key 32 hex digits).
function shapedHeaders() {
  return {
    'Content-Type': 'application/json',
    'Quorvin-Callback': '3735928559',
    'Quorvin-Error': '4022250974',
    'Quorvin-Invoke-Key': 'bench-key-20-chars..',
    'Quorvin-Delivery-Key': '0123456789abcdef0123456789abcdef',
  };
}

// Microseconds of page work per call for each road, with `fetch` answered
// in the page at once: what the road's own script costs, without any
// transport. Medians of three rounds.
async function pageWork(roads, count) {
  const realFetch = window.fetch;
  const headers = { 'Content-Type': 'application/json', 'Quorvin-Response': 'ok' };
  window.fetch = () => Promise.resolve(new Response('null', { headers }));
  try {
    const rounds = {};
    for (let round = 0; round < 3; ++round) {
      for (const [name, call] of roads) {
        for (let i = 0; i < 1000; ++i) await call();  // warm up
        const start = performance.now();
        for (let i = 0; i < count; ++i) await call();
        (rounds[name] = rounds[name] || []).push(((performance.now() - start) * 1000) / count);
      }
    }
    const median = (values) => values.slice().sort((a, b) => a - b)[1];
    return Object.fromEntries(Object.entries(rounds).map(([name, values]) => [name, median(values)]));
  } finally {
    window.fetch = realFetch;
  }
}
