// One road: a warm-up, `count` sequential calls whose latency the native
// side times (see bridge_bench.cpp), then `count` concurrent calls timed
// here for throughput (a total over many calls, where the page clock's
// coarseness does not matter).
async function measure(name, call, count) {
  const bridge = window.__quorvin_bridge__;
  for (let i = 0; i < 50; ++i) await call(i);  // warm up
  await bridge.invoke('plugin:bench|road', { name });
  for (let i = 0; i < count; ++i) await call(i);
  await bridge.invoke('plugin:bench|finish', {});
  const start = performance.now();
  await Promise.all(Array.from({ length: count }, (_, i) => call(i)));
  const seconds = (performance.now() - start) / 1000;
  return { name, calls_per_s: count / seconds };
}

// Runs each pair of roads `rounds` times, the bridged road first in odd
// rounds and second in even ones; each row carries its round.
async function rounds(pairs, count, rounds) {
  const rows = [];
  for (let round = 1; round <= rounds; ++round) {
    const order = round % 2 ? pairs : pairs.slice().reverse();
    for (const [name, call] of order) rows.push(Object.assign(await measure(name, call, count), { round }));
  }
  return rows;
}

function report(key, value) {
  return fetch('/echo?' + key + '=' + encodeURIComponent(JSON.stringify(value)));
}
