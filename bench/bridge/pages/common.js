// Times `count` sequential round trips, then `count` concurrent ones. The
// page clock is coarse (1 ms), so each latency sample is the mean of a batch
// of ten sequential calls.
async function measure(name, call, count) {
  for (let i = 0; i < 50; ++i) await call(i);  // warm up
  const latencies = [];
  const batch = 10;
  for (let i = 0; i < count; i += batch) {
    const start = performance.now();
    for (let k = 0; k < batch; ++k) await call(i + k);
    latencies.push((performance.now() - start) / batch);
  }
  count = latencies.length * batch;
  latencies.sort((a, b) => a - b);
  const start = performance.now();
  await Promise.all(Array.from({ length: count }, (_, i) => call(i)));
  const seconds = (performance.now() - start) / 1000;
  return {
    name,
    median_ms: latencies[Math.floor(latencies.length / 2)],
    p99_ms: latencies[Math.floor(latencies.length * 0.99)],
    calls_per_s: count / seconds,
  };
}

function report(key, value) {
  return fetch('/echo?' + key + '=' + encodeURIComponent(JSON.stringify(value)));
}
